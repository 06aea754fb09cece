#!/usr/bin/env python3
"""Checks the resources of a Windows executable from the outside, without running it.

The 32-bit program cannot run on this machine, so its resource directory is parsed here
straight from the PE file: the two dialog templates, the string block, the version block,
the icon group with its nine images, the language of every resource and the absence of
anything else. The in-process test under Wine checks the same things through the system's
own resource functions; this one covers the shipped i686 binary.

    check_resources.py EXE resources|dialogs|strings|version|icons
    check_resources.py EXE pe gui|console OBJDUMP
"""
import re
import struct
import subprocess
import sys

JAPANESE = 0x0411
RT_ICON, RT_DIALOG, RT_STRING, RT_GROUP_ICON, RT_VERSION = 3, 5, 6, 14, 16
IDD_ABOUTBOX, IDS_ABOUTBOX, IDD_MAIN_DIALOG, IDR_MAINFRAME = 100, 101, 102, 128
IDOK, IDCANCEL, IDC_STATIC = 1, 2, 0xFFFFFFFF
BUTTON, STATIC = ('atom', 0x80), ('atom', 0x82)

HINT = 'フォルダをD\uFF06Dするか、フォルダを開くボタンでフォルダを指定してください'

DIALOGS = {
    IDD_MAIN_DIALOG: dict(
        style=0x90CA00C0, ex_style=0x00040010, rect=(0, 0, 150, 47), caption='TESSALY Ver 0.00',
        controls=[
            (0x50010001, (7, 24, 65, 16), IDOK, BUTTON, ('text', '開く')),
            (0x50010000, (72, 24, 71, 16), IDCANCEL, BUTTON, ('text', '終了')),
            (0x50020000, (7, 7, 136, 16), IDC_STATIC, STATIC, ('text', HINT)),
        ]),
    IDD_ABOUTBOX: dict(
        style=0x80C800C8, ex_style=0, rect=(0, 0, 235, 55), caption='バージョン情報 TESSALY',
        controls=[
            (0x50000003, (11, 17, 20, 20), IDC_STATIC, STATIC, ('atom', IDR_MAINFRAME)),
            (0x50020080, (40, 10, 119, 8), IDC_STATIC, STATIC, ('text', 'TESSALY Version 1.0')),
            (0x50020000, (40, 25, 119, 8), IDC_STATIC, STATIC, ('text', '(C) TESSALY project')),
            (0x50030001, (178, 7, 50, 16), IDOK, BUTTON, ('text', 'OK')),
        ]),
}

VERSION_STRINGS = [
    ('CompanyName', 'TESSALY project'),
    ('FileDescription', 'ドライバ強制インストールソフト'),
    ('FileVersion', '0.0.0.0'),
    ('InternalName', 'TESSALY.exe'),
    ('LegalCopyright', '(C) TESSALY project'),
    ('OriginalFilename', 'TESSALY.exe'),
    ('ProductName', 'TESSALY'),
    ('ProductVersion', '0.0.0.0'),
]

ICON_IMAGES = [(48, 4), (32, 4), (16, 4), (48, 8), (32, 8), (16, 8), (48, 24), (32, 24), (16, 24)]

MINGW_RUNTIME_DLLS = ('libgcc_s', 'libstdc++', 'libwinpthread')

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def expect(expected, actual, what):
    return check(expected == actual, f'{what}: expected {expected!r}, got {actual!r}')


class PeFile:
    """The sections and the resource tree of a PE file."""

    def __init__(self, path):
        with open(path, 'rb') as f:
            self.data = f.read()
        d = self.data
        if d[:2] != b'MZ':
            raise ValueError('not an MZ executable')
        pe = struct.unpack_from('<I', d, 0x3C)[0]
        if d[pe:pe + 4] != b'PE\0\0':
            raise ValueError('no PE signature')
        self.machine, sections, _, _, _, opt_size, _ = struct.unpack_from('<HHIIIHH', d, pe + 4)
        opt = pe + 24
        self.magic = struct.unpack_from('<H', d, opt)[0]
        self.subsystem = struct.unpack_from('<H', d, opt + 68)[0]
        dirs = opt + (96 if self.magic == 0x10B else 112)
        self.resource_rva = struct.unpack_from('<I', d, dirs + 2 * 8)[0]
        self.sections = []
        for i in range(sections):
            s = opt + opt_size + 40 * i
            vsize, va, raw_size, raw = struct.unpack_from('<IIII', d, s + 8)
            self.sections.append((va, max(vsize, raw_size), raw))

    def offset(self, rva):
        for va, size, raw in self.sections:
            if va <= rva < va + size:
                return raw + rva - va
        raise ValueError(f'RVA 0x{rva:x} in no section')

    def resources(self):
        """{(type, name): {language: bytes}}; ids are numbers or strings."""
        if not self.resource_rva:
            return {}
        base = self.offset(self.resource_rva)
        d = self.data

        def entries(dir_offset):
            named, ids = struct.unpack_from('<HH', d, base + dir_offset + 12)
            for i in range(named + ids):
                name, target = struct.unpack_from('<II', d, base + dir_offset + 16 + 8 * i)
                if name & 0x80000000:
                    p = base + (name & 0x7FFFFFFF)
                    length = struct.unpack_from('<H', d, p)[0]
                    name = d[p + 2:p + 2 + 2 * length].decode('utf-16-le')
                yield name, target

        result = {}
        for rtype, types in entries(0):
            for rname, names in entries(types & 0x7FFFFFFF):
                for lang, leaf in entries(names & 0x7FFFFFFF):
                    rva, size = struct.unpack_from('<II', d, base + leaf)
                    start = self.offset(rva)
                    result.setdefault((rtype, rname), {})[lang] = d[start:start + size]
        return result


class Reader:
    def __init__(self, data):
        self.data, self.pos = data, 0

    def take(self, fmt):
        values = struct.unpack_from('<' + fmt, self.data, self.pos)
        self.pos += struct.calcsize('<' + fmt)
        return values if len(values) > 1 else values[0]

    def align4(self):
        self.pos = (self.pos + 3) & ~3

    def text(self):
        end = self.pos
        while self.data[end:end + 2] != b'\0\0':
            end += 2
        s = self.data[self.pos:end].decode('utf-16-le')
        self.pos = end + 2
        return s

    def name_or_ordinal(self):
        first = struct.unpack_from('<H', self.data, self.pos)[0]
        if first == 0:
            self.pos += 2
            return ('none', 0)
        if first == 0xFFFF:
            self.pos += 2
            return ('atom', self.take('H'))
        return ('text', self.text())


def japanese(res, rtype, name):
    langs = res.get((rtype, name), {})
    check(JAPANESE in langs, f'resource type {rtype} name {name!r}: no Japanese entry')
    return langs.get(JAPANESE, b'')


def check_inventory(res):
    expected = {(RT_ICON, i) for i in range(1, 10)}
    expected |= {(RT_DIALOG, IDD_ABOUTBOX), (RT_DIALOG, IDD_MAIN_DIALOG),
                 (RT_STRING, IDS_ABOUTBOX // 16 + 1), (RT_GROUP_ICON, IDR_MAINFRAME), (RT_VERSION, 1)}
    expect(sorted(expected, key=str), sorted(res, key=str), 'resources (type, name)')
    for key, langs in res.items():
        expect([JAPANESE], sorted(langs), f'languages of {key}')
    for rtype, what in ((24, 'manifest'), (4, 'menu'), (9, 'accelerator table')):
        check(not any(t == rtype for t, _ in res), f'a {what} resource is present')


def check_dialog(res, number):
    want = DIALOGS[number]
    r = Reader(japanese(res, RT_DIALOG, number))
    if not r.data:
        return
    where = f'dialog {number}'
    expect((1, 0xFFFF), r.take('HH'), f'{where} version and signature (DLGTEMPLATEEX)')
    expect(0, r.take('I'), f'{where} help id')
    expect(hex(want['ex_style']), hex(r.take('I')), f'{where} extended style')
    expect(hex(want['style']), hex(r.take('I')), f'{where} style')
    count = r.take('H')
    expect(len(want['controls']), count, f'{where} control count')
    expect(want['rect'], r.take('hhhh'), f'{where} position and size')
    expect(('none', 0), r.name_or_ordinal(), f'{where} menu')
    expect(('none', 0), r.name_or_ordinal(), f'{where} class')
    expect(want['caption'], r.text(), f'{where} caption')
    expect((9, 0, 0, 1), r.take('HHBB'), f'{where} point size, weight, italic, charset')
    expect('MS UI Gothic', r.text(), f'{where} font')
    for i, (style, rect, cid, cls, text) in enumerate(want['controls'][:count], 1):
        at = f'{where} control {i}'
        r.align4()
        expect(0, r.take('I'), f'{at} help id')
        expect(hex(0), hex(r.take('I')), f'{at} extended style')
        expect(hex(style), hex(r.take('I')), f'{at} style')
        expect(rect, r.take('hhhh'), f'{at} position and size')
        expect(cid, r.take('I'), f'{at} id')
        expect(cls, r.name_or_ordinal(), f'{at} class')
        expect(text, r.name_or_ordinal(), f'{at} text')
        expect(0, r.take('H'), f'{at} extra data')


def check_strings(res):
    r = Reader(japanese(res, RT_STRING, IDS_ABOUTBOX // 16 + 1))
    if not r.data:
        return
    first = (IDS_ABOUTBOX // 16) * 16
    for number in range(first, first + 16):
        length = r.take('H')
        text = r.data[r.pos:r.pos + 2 * length].decode('utf-16-le')
        r.pos += 2 * length
        expect('バージョン情報 TESSALY(&A)...' if number == IDS_ABOUTBOX else '', text,
               f'string {number}')
    expect(len(r.data), r.pos, 'size of the string block')
    check((RT_STRING, 0xE000 // 16 + 1) not in res, 'an application-title string (57344) exists')


def version_node(r):
    """(key, type, value, children) of one node; text values decoded."""
    start = r.pos
    length, value_length, vtype = r.take('HHH')
    key = r.text()
    r.align4()
    if vtype == 1:
        value = r.data[r.pos:r.pos + 2 * value_length].decode('utf-16-le').rstrip('\0')
        r.pos += 2 * value_length
    else:
        value = r.data[r.pos:r.pos + value_length]
        r.pos += value_length
    r.align4()
    children = []
    while r.pos < start + length:
        children.append(version_node(r))
    r.pos = start + length
    return key, vtype, value, children


def check_version(res):
    data = japanese(res, RT_VERSION, 1)
    if not data:
        return
    key, _, fixed, children = version_node(Reader(data))
    expect('VS_VERSION_INFO', key, 'version root key')
    if expect(52, len(fixed), 'VS_FIXEDFILEINFO size'):
        f = struct.unpack('<13I', fixed)
        expect(0xFEEF04BD, f[0], 'signature')
        expect(0x00010000, f[1], 'structure version')
        expect((0, 0, 0, 0), f[2:6], 'file and product versions')
        expect((0x3F, 0, 0x4, 0x1, 0, 0, 0), f[6:13],
               'flags mask, flags, OS, type, subtype, date')
    expect(['StringFileInfo', 'VarFileInfo'], [c[0] for c in children], 'version blocks')
    if len(children) != 2:
        return
    tables = children[0][3]
    expect(['041103a4'], [t[0] for t in tables], 'string tables')
    if tables:
        expect(VERSION_STRINGS, [(s[0], s[2]) for s in tables[0][3]], 'version strings in order')
    expect([('Translation', 0, b'\x11\x04\xa4\x03', [])], children[1][3], 'VarFileInfo')


def check_icons(res):
    r = Reader(japanese(res, RT_GROUP_ICON, IDR_MAINFRAME))
    if not r.data:
        return
    expect((0, 1, 9), r.take('HHH'), 'icon group header')
    for i, (size, bits) in enumerate(ICON_IMAGES, 1):
        at = f'icon image {i}'
        w, h, colours, reserved, planes, bit_count, nbytes, nid = r.take('BBBBHHIH')
        expect((size, size, 16 if bits == 4 else 0, 0, 1, bits), (w, h, colours, reserved, planes, bit_count),
               f'{at} group entry (width, height, colours, reserved, planes, bits)')
        image = japanese(res, RT_ICON, nid)
        expect(nbytes, len(image), f'{at} size')
        check(not image.startswith(b'\x89PNG'), f'{at} is a PNG image')
        if len(image) < 40:
            continue
        header = struct.unpack_from('<IiiHHIIiiII', image)
        expect((40, size, 2 * size, 1, bits, 0), header[:6],
               f'{at} BITMAPINFOHEADER (size, width, height, planes, bits, BI_RGB)')
        stride = lambda b: (b + 31) // 32 * 4
        palette = 4 << bits if bits <= 8 else 0
        expect(40 + palette + stride(size * bits) * size + stride(size) * size, len(image),
               f'{at} bytes (colour bits and a 1-bit mask only)')
    expect(len(r.data), r.pos, 'icon group size')


def check_pe(path, subsystem, objdump):
    dump = subprocess.run([objdump, '-p', path], capture_output=True, text=True, check=True).stdout
    want = {'gui': '(Windows GUI)', 'console': '(Windows CUI)'}[subsystem]
    match = re.search(r'^Subsystem\s+\S+\s+(\(.*\))', dump, re.M)
    expect(want, match.group(1) if match else None, 'subsystem')
    dlls = re.findall(r'DLL Name:\s*(\S+)', dump)
    check(dlls, 'no imported DLL listed')
    for dll in dlls:
        check(not dll.lower().startswith(MINGW_RUNTIME_DLLS), f'imports the MinGW runtime DLL {dll}')


def main(argv):
    if len(argv) < 3:
        print(__doc__)
        return 2
    path, what = argv[1], argv[2]
    if what == 'pe':
        check_pe(path, argv[3], argv[4])
    else:
        res = PeFile(path).resources()
        {
            'resources': check_inventory,
            'dialogs': lambda r: [check_dialog(r, n) for n in (IDD_MAIN_DIALOG, IDD_ABOUTBOX)],
            'strings': check_strings,
            'version': check_version,
            'icons': check_icons,
        }[what](res)
    for f in failures:
        print('FAIL:', f)
    if not failures:
        print(f'{what}: ok ({path})')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
