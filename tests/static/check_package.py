#!/usr/bin/env python3
"""Checks the Windows download that cpack made, from the outside.

    check_package.py ZIP SOURCE_DIR TESSALY.EXE TESSALY-CLI.EXE

- its name carries the version of the resource script's version block;
- it holds exactly one folder of that name with the programs, the settings file and the
  readme, and below it samples/ with the sample data files and the demo INF file, no more:
  no data file sits beside the programs, where the program would read it;
- the programs in it are the 32-bit ones just built, the samples are the demo's files, the
  readme and the settings file are the committed ones;
- README.txt is UTF-8 with a byte-order mark and CR LF line ends (what Notepad needs to
  show it on any system) and names every file it travels with;
- TESSALY.ini has no byte-order mark, its Japanese is code page 932 and, read the way the
  profile API reads a file, it holds exactly [Options] Rule=auto and an empty [Devices] (its
  entry this commented out).
"""
import os
import re
import struct
import sys
import zipfile

from check_resources import check, expect, failures

FILES = ['TESSALY.exe', 'tessaly-cli.exe', 'TESSALY.ini', 'README.txt',
         'samples/mfg.dat', 'samples/CRS.dat', 'samples/Strings.dat', 'samples/display.inf']
IMAGE_FILE_MACHINE_I386 = 0x014C
BOMS = (b'\xef\xbb\xbf', b'\xff\xfe', b'\xfe\xff')

def read(path):
    with open(path, 'rb') as f:
        return f.read()


def rc_version(source_dir):
    """The version block's ProductVersion string, after checking that the numeric
    PRODUCTVERSION says the same."""
    text = read(os.path.join(source_dir, 'res', 'tessaly.rc')).decode('utf-8')
    numbers = re.search(r'^\s*PRODUCTVERSION\s+(\d+),(\d+),(\d+),(\d+)\s*$', text, re.M)
    string = re.search(r'VALUE\s+"ProductVersion",\s*"([^"]*)"', text)
    if not check(numbers and string, 'res/tessaly.rc: PRODUCTVERSION or "ProductVersion" missing'):
        return None
    expect('.'.join(numbers.groups()), string.group(1), 'PRODUCTVERSION against "ProductVersion"')
    return string.group(1)


def pe_machine(data):
    if len(data) < 0x40 or data[:2] != b'MZ':
        return None
    pe = struct.unpack_from('<I', data, 0x3C)[0]
    if data[pe:pe + 4] != b'PE\0\0':
        return None
    return struct.unpack_from('<H', data, pe + 4)[0]


def line_ends(data):
    """'CRLF' when every line ends with CR LF (the last one too), else what was found."""
    if not data.endswith(b'\r\n'):
        return 'no CR LF at the end'
    if re.search(rb'(?<!\r)\n', data):
        return 'a bare LF'
    if re.search(rb'\r(?!\n)', data):
        return 'a bare CR'
    return 'CRLF'


def profile(text):
    """Sections and keys as GetPrivateProfileIntA sees them: names without case, blanks
    around names and values dropped, ';' lines ignored, the first of two equal keys wins."""
    sections, current = {}, None
    for line in re.split(r'\r?\n', text):
        line = line.strip(' \t')
        if not line or line.startswith(';'):
            continue
        if line.startswith('['):
            name = line[1:line.find(']')] if ']' in line else line[1:]
            current = sections.setdefault(name.strip(' \t').lower(), {})
        elif current is None:
            failures.append(f'TESSALY.ini: {line!r} before any section')
        else:
            key, _, value = line.partition('=')
            current.setdefault(key.strip(' \t').lower(), value.strip(' \t'))
    return sections


def check_readme(data):
    check(data.startswith(b'\xef\xbb\xbf'), 'README.txt: no UTF-8 byte-order mark')
    expect('CRLF', line_ends(data), 'README.txt line ends')
    try:
        text = data[3:].decode('utf-8')
    except UnicodeDecodeError as e:
        failures.append(f'README.txt: not UTF-8: {e}')
        return
    check(re.search('[\u3040-\u30ff\u4e00-\u9fff]', text), 'README.txt: no Japanese text')
    check(re.search(r'\bHow to use it\b', text), 'README.txt: no English text')
    for name in FILES:
        check(name.split('/')[-1] in text, f'README.txt does not name {name}')
    check('samples' in text, 'README.txt does not name the samples folder')


def check_ini(data):
    check(not data.startswith(BOMS), 'TESSALY.ini starts with a byte-order mark')
    expect('CRLF', line_ends(data), 'TESSALY.ini line ends')
    try:
        text = data.decode('cp932')
    except UnicodeDecodeError as e:
        failures.append(f'TESSALY.ini: not code page 932: {e}')
        return
    check(not data.isascii(), 'TESSALY.ini: no Japanese comment')
    # Japanese that is also valid UTF-8 was saved in the wrong encoding.
    try:
        data.decode('utf-8')
        failures.append('TESSALY.ini: its Japanese is UTF-8, not code page 932')
    except UnicodeDecodeError:
        pass
    # The devices' section is there with its one entry, this, commented out.
    expect({'options': {'rule': 'auto'}, 'devices': {}}, profile(text), 'TESSALY.ini as the profile API reads it')
    check(re.search(r'^\[Devices\]\r\n;this\r\n', text, re.M), 'TESSALY.ini: no [Devices] with ;this')


def main(argv):
    if len(argv) != 5:
        print(__doc__, file=sys.stderr)
        return 2
    zip_path, source_dir, exe, cli = argv[1:]
    version = rc_version(source_dir)
    top = f'TESSALY-{version}-win32'
    expect(f'{top}.zip', os.path.basename(zip_path), 'name of the download')

    with zipfile.ZipFile(zip_path) as z:
        names = z.namelist()
        print('\n'.join(f'{i.file_size:>10}  {i.filename}' for i in z.infolist()))
        expect(None, z.testzip(), 'first entry with a bad CRC')
        expect(len(set(names)), len(names), 'entries without duplicates')
        folders = sorted(n for n in names if n.endswith('/'))
        check(set(folders) <= {top + '/', top + '/samples/'}, f'folders in the download: {folders}')
        expect(sorted(f'{top}/{n}' for n in FILES), sorted(n for n in names if not n.endswith('/')),
               'files in the download')
        packed = {n[len(top) + 1:]: z.read(n) for n in names if n.startswith(top + '/') and not n.endswith('/')}

    sources = {
        'TESSALY.exe': exe,
        'tessaly-cli.exe': cli,
        'TESSALY.ini': os.path.join(source_dir, 'package', 'TESSALY.ini'),
        'README.txt': os.path.join(source_dir, 'package', 'README.txt'),
        'samples/mfg.dat': os.path.join(source_dir, 'demo', 'mfg.dat'),
        'samples/CRS.dat': os.path.join(source_dir, 'demo', 'CRS.dat'),
        'samples/Strings.dat': os.path.join(source_dir, 'demo', 'Strings.dat'),
        'samples/display.inf': os.path.join(source_dir, 'demo', 'display.inf'),
    }
    for name, path in sources.items():
        if name in packed:
            check(packed[name] == read(path), f'{name} in the download differs from {path}')
    for name in ('TESSALY.exe', 'tessaly-cli.exe'):
        if name in packed:
            machine = pe_machine(packed[name])
            expect(f'0x{IMAGE_FILE_MACHINE_I386:04X}', machine and f'0x{machine:04X}', f'{name}: PE machine')
    if 'README.txt' in packed:
        check_readme(packed['README.txt'])
    if 'TESSALY.ini' in packed:
        check_ini(packed['TESSALY.ini'])

    for f in failures:
        print('FAIL:', f)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
