# The rewrite of tessaly-cli as a GNU awk script: what a user without the program would write.
# It gives the same bytes as the program for 8-bit INF files and runs over a tree with
#
#   find FOLDER -type f -iname '*.inf' -exec env LC_ALL=C gawk -b -v datadir=DIR -f rewrite.awk {} +
#
# Each file becomes FILE.tmp, which is then moved to the file's name in lower case (the original
# goes). Unlike the program it does not flush the new file to disk before the move.
#
# Line rules: LF or CR LF ends a line, a lone CR is an ordinary character, the text ends before
# the first Ctrl-Z, a last line without a line end is still a line. Every line is written with
# CR LF.

BEGIN {
    RS = "\n"
    SIG = "; Rewrite by \"TESSALY\" http://tessaly.example.org/"
    VER = " Version 0.00"
    MFG = "[NVIDIA.Mfg]"
    MODE = "640x480 "
    MODE_NEW = "1400x1050 640x480 "
    CRS = "[nv_ClearRegistrySwitches]"
    STR = "[Strings]"
    BOM8 = "\357\273\277"
    if (datadir == "") datadir = "."
    mfg_lines = data_lines(datadir "/mfg.dat")
    crs_lines = data_lines(datadir "/CRS.dat")
    str_lines = data_lines(datadir "/Strings.dat")
}

# Turns the record just read into a line by the rules above. Returns 0 when no line began
# before the end of the text, 1 for a line, 2 for a line that the end of the text cut short.
function take(rec, rt,    z) {
    z = index(rec, "\032")
    if (z) {
        line = substr(rec, 1, z - 1)
        return length(line) ? 2 : 0
    }
    line = rec
    if (rt == "\n" && substr(line, length(line)) == "\r") line = substr(line, 1, length(line) - 1)
    return 1
}

# A data file's lines, each with CR LF; a missing file gives none.
function data_lines(path,    rec, got, out, kind) {
    out = ""
    while ((got = (getline rec < path)) > 0) {
        kind = take(rec, RT)
        if (kind) out = out line "\r\n"
        if (kind != 1) break
    }
    close(path)
    return out
}

function quote(s) {
    gsub(/'/, "'\\''", s)
    return "'" s "'"
}

BEGINFILE {
    tmp = FILENAME ".tmp"
    stage = 0        # 0: first line, 1 to 4: looking for the stage's marker, 5: copying
    skip = 0
    ended = 0
    utf8 = 0
    printf "" > tmp
}

ended { nextfile }

{
    kind = take($0, RT)
    if (kind == 0) { ended = 1; nextfile }
    if (kind == 2) ended = 1

    if (stage == 0) {
        if (substr(line, 1, 2) == "\377\376" || substr(line, 1, 2) == "\376\377") {
            skip = 1        # UTF-16 text stays as it is
            nextfile
        }
        if (substr(line, 1, 3) == BOM8) {
            utf8 = 1
            line = substr(line, 4)
        }
        if (index(line, SIG) && index(line, VER)) { skip = 1; nextfile }
        printf "%s%s%s\r\n", (utf8 ? BOM8 : ""), SIG, VER > tmp
        if (!index(line, SIG)) printf "%s\r\n", line > tmp
        stage = 1
    } else if (stage == 1) {
        printf "%s\r\n", line > tmp
        if (index(line, MFG)) { printf "%s", mfg_lines > tmp; stage = 2 }
    } else if (stage == 2) {
        i = index(line, MODE)
        if (i) {
            line = substr(line, 1, i - 1) MODE_NEW substr(line, i + length(MODE))
            stage = 3
        }
        printf "%s\r\n", line > tmp
    } else if (stage == 3) {
        printf "%s\r\n", line > tmp
        if (index(line, CRS)) { printf "%s", crs_lines > tmp; stage = 4 }
    } else if (stage == 4) {
        printf "%s\r\n", line > tmp
        if (index(line, STR)) { printf "%s", str_lines > tmp; stage = 5 }
    } else {
        printf "%s\r\n", line > tmp
    }
}

ENDFILE {
    # An empty text is one empty first line.
    if (!skip && stage == 0) printf "%s%s\r\n\r\n", SIG, VER > tmp
    close(tmp)
    if (skip) {
        system("rm -f -- " quote(tmp))
    } else {
        replace_file()
    }
}

function replace_file(    n, part, lower, cmd) {
    n = split(FILENAME, part, "/")
    lower = substr(FILENAME, 1, length(FILENAME) - length(part[n])) tolower(part[n])
    cmd = "mv -f -- " quote(tmp) " " quote(lower)
    if (lower != FILENAME) cmd = cmd " && rm -f -- " quote(FILENAME)
    if (system(cmd) != 0) { print "rewrite.awk: could not replace " FILENAME > "/dev/stderr"; failed = 1 }
}

END { exit failed }
