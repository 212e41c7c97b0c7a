#!/usr/bin/env python3
"""Extract the engine's fixed texts into engine/vocabulary/vocabulary.tsv.

Usage: extract.py REFERENCE.md [OUT.tsv]

REFERENCE.md is the vocabulary reference document: a Markdown text whose
sections list every fixed text of the engine in double quotes, in tables,
bullets and prose. This script knows, per section, which tables, columns and
lines define constants and which only mention texts defined elsewhere; the
texts themselves are taken from the document, not typed here. The
few values that the document leaves to us (container key tables, the capture
key code, the shape-library key default, the dialect-2 comment markers and
the about-page lines) are chosen in this file and marked as such.
The document's platform words (64-bit Windows) are replaced by this
platform's (Linux) through the list PLATFORM_OVERRIDES below.

Every line of a handled section that holds a quoted text must be claimed by a
rule; an unclaimed line stops the script, so a changed document cannot be
half-read silently. Counts per group are printed and checked against the
totals that the document states.

Developer tool: the build does not run it. After changing its output, run
generate.py and check in vocabulary.tsv and Vocabulary.inc together.
"""

import hashlib
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vocabtable  # noqa: E402

# ---------------------------------------------------------------------------
# Document access


def split_sections(doc):
    """Map the title of every numbered top-level heading ("# <word> <number>:
    <title>") to the text below it, up to the next top-level heading."""
    out = {}
    for m in re.finditer(r'^# \S+ \d+(?:\.\d+)*: (.*)$', doc, re.M):
        end = len(doc)
        nxt = re.search(r'^# ', doc[m.end():], re.M)
        if nxt:
            end = m.end() + nxt.start()
        title = m.group(1).strip()
        assert title not in out, 'two sections titled ' + title
        out[title] = doc[m.end():end]
    return out


def block(text, start, end):
    """Lines between the bold heading `start` and the bold heading `end`."""
    a = text.index('**%s**' % start)
    b = text.index('**%s**' % end, a)
    return text[a:b].split('\n')[1:]


def scan_quotes(s):
    """Quoted texts of s as (text, start, end, depth, preceded_by).

    depth is the parenthesis depth outside quotes; preceded_by is the text
    between the previous quote (or the start) and this one. Backslashes are
    plain characters here: the document writes one backslash as "\\" only in
    the one place handled by xml_header_cell()."""
    out = []
    depth = 0
    i = 0
    last = 0
    while i < len(s):
        c = s[i]
        if c == '"':
            j = s.index('"', i + 1)
            out.append((s[i + 1:j], i, j + 1, depth, s[last:i]))
            last = j + 1
            i = j + 1
            continue
        if c == '(':
            depth += 1
        elif c == ')':
            depth = max(0, depth - 1)
        i += 1
    return out


def top_quotes(s):
    """Quoted texts outside parentheses that are not introduced by
    "followed by" (which names a text defined elsewhere)."""
    return [q[0] for q in scan_quotes(s)
            if q[3] == 0 and not q[4].rstrip().endswith('followed by')]


def has_quote(s):
    return '"' in s


RUN_GAP = re.compile(r'^(, |, and | and |\s*\([^()"]*\),? )$')


def menu_run(line, count):
    """The one comma-separated run of exactly `count` quoted entries."""
    qs = scan_quotes(line)
    runs, cur = [], []
    for q in qs:
        if cur and RUN_GAP.match(line[cur[-1][2]:q[1]]):
            cur.append(q)
        else:
            if cur:
                runs.append(cur)
            cur = [q]
    if cur:
        runs.append(cur)
    hits = [r for r in runs if len(r) == count]
    assert len(hits) == 1, 'menu of %d entries not found in: %s' % (count, line[:80])
    return hits[0]


def table_rows(lines, i):
    """Parse the Markdown table starting at lines[i]; return (header, rows, next i)."""
    def cells(l):
        body = l.strip()[1:-1]
        # split on | outside quotes
        found, cur, inq = [], '', False
        for c in body:
            if c == '"':
                inq = not inq
            if c == '|' and not inq:
                found.append(cur.strip())
                cur = ''
            else:
                cur += c
        found.append(cur.strip())
        return found
    header = cells(lines[i])
    j = i + 2
    rows = []
    while j < len(lines) and lines[j].startswith('|'):
        rows.append(cells(lines[j]))
        j += 1
    return header, rows, j


COPIES = {'two': 2, 'three': 3, 'four': 4, 'five': 5, 'six': 6, 'seven': 7}

# ---------------------------------------------------------------------------
# Values the document leaves to us


def container_tables():
    """23 ascending two-digit codes ("01" to "13" and "15" to "24", as the
    container readers expect) and 23 keys of 21 characters each (an
    8-character tag padded with blanks, then a 13-character code)."""
    codes = ['%02d' % n for n in list(range(1, 14)) + list(range(15, 25))]
    alphabet = 'ABCDEFGHJKLMNPQRSTUVWXYZ23456789'
    keys = []
    for i, code in enumerate(codes):
        tag = ('TVK%s' % code).ljust(8)
        h = hashlib.sha256(('talvon container key %s' % code).encode()).digest()
        keys.append(tag + ''.join(alphabet[b % len(alphabet)] for b in h[:13]))
    return codes, keys


CONTAINER_CODES, CONTAINER_KEYS = container_tables()
CAPTURE_KEY_CODE = CONTAINER_CODES[8]
SHAPE_KEY_DEFAULT = 'QRVHZMKT'
COMMENT_OPEN_CODE = 0xAB
COMMENT_CLOSE_CODE = 0xBB
ABOUT_LINES = [
    'Talvon core engine',
    'Audio effect processing',
    'Programs, kernels, modulation',
    'Front-panel display',
    'Thank you for listening',
]

# ---------------------------------------------------------------------------
# Platform words
#
# The reference document names the platform of the engine's original build
# (64-bit Windows). This engine runs on Linux, so the platform words below
# replace the document's texts after the document is read; keeping the list
# here means a regenerated table keeps them too. Identifiers never change,
# only texts. Each entry: identifier, array index (None for a single
# constant), the document's text (checked, so a changed document stops the
# script), the text used here, and why.
PLATFORM_OVERRIDES = [
    ('tblAnalysisPlatforms', 0, 'x64', 'linux64',
     'element 0 names the platform this library is built for'),
    ('tblAnalysisPlatform', 0, 'x64', 'linux64',
     'the running platform of the analysis object'),
    ('tblModulePlatforms', 0, 'x64', 'linux64',
     'element 0 names the platform this library is built for'),
    ('tblModulePlatform', 0, 'x64', 'linux64',
     'the running platform of the processor modules'),
    ('kwExtDLL', None, '.DLL', '.SO',
     'loadable modules are shared objects; extensions are compared '
     'upper-cased and files are found without regard to case'),
    ('txtPipePrefix', None, '\\\\.\\pipe\\', 'pipe/',
     'a named pipe is a Unix-domain socket in the folder "pipe/" that the '
     'remote transport keeps under the per-user runtime folder; the text is '
     'only the neutral prefix, the transport puts the runtime folder in front'),
]


def apply_platform_overrides(v):
    for ident, index, documented, used, _why in PLATFORM_OVERRIDES:
        want = '' if index is None else str(index)
        hits = [k for k, r in enumerate(v.rows) if r.ident == ident and r.index == want]
        assert len(hits) == 1, 'platform override: no single row %s[%s]' % (ident, want)
        row = v.rows[hits[0]]
        assert row.text == documented, 'platform override: %s reads %r, not %r' % (
            ident, row.text, documented)
        v.rows[hits[0]] = row._replace(text=used)


# ---------------------------------------------------------------------------
# Collected rows


class Vocab:
    def __init__(self):
        self.rows = []          # vocabtable.Row
        self.names = {}         # identifier -> group
        self.group = None

    def text(self, ident, text):
        self._name(ident)
        self.rows.append(vocabtable.Row(self.group, ident, 'text', '', text, ''))

    def array(self, ident, texts, width=None):
        self._name(ident)
        if width is not None:
            bad = [t for t in texts if len(t) != width]
            assert not bad, '%s: entries not of width %d: %r' % (ident, width, bad)
        for i, t in enumerate(texts):
            self.rows.append(vocabtable.Row(self.group, ident, 'array', str(i), t, ''))

    def computed(self, ident, expr):
        self._name(ident)
        value = vocabtable.evaluate(expr, self.lookup)
        self.rows.append(vocabtable.Row(self.group, ident, 'computed', '', value, expr))

    def lookup(self, ident):
        for r in self.rows:
            if r.ident == ident and r.kind != 'array':
                return r.text
        raise KeyError(ident)

    def _name(self, ident):
        assert re.match(r'^[A-Za-z_][A-Za-z0-9_]*$', ident), ident
        assert ident not in self.names, 'identifier used twice: ' + ident
        self.names[ident] = self.group

    def texts_of(self, group):
        return [r.text for r in self.rows if r.group == group]


def camel(text):
    """Readable identifier fragment from a display text: words capitalised,
    punctuation dropped, a few signs spelled out."""
    spelled = {'*': ' Star ', '%': ' Percent ', '#': ' Sharp ', '?': ' Q '}
    s = ''.join(spelled.get(c, c) for c in text)
    words = re.findall(r'[A-Za-z0-9]+', s)
    # all-capital words are capitalised; mixed-case words keep their inner
    # capitals ("MnRate:" -> MnRate)
    out = ''.join(w[0].upper() + (w[1:].lower() if w.isupper() else w[1:])
                  for w in words)
    assert out, 'no identifier for %r' % text
    return out


def group_camel(group):
    return ''.join(w.capitalize() for w in group.split('_'))


KEYWORD = re.compile(r'^[A-Z][A-Z0-9_]*$')


def kw_name(v, text):
    """kw + the keyword itself; a later constant of the same text gets _2, _3
    within its group, or the group's name when an earlier group has it."""
    base = 'kw' + text
    if base not in v.names:
        return base
    if v.names[base] == v.group:
        n = 2
        while '%s_%d' % (base, n) in v.names:
            n += 1
        return '%s_%d' % (base, n)
    return base + '_' + group_camel(v.group)


# ---------------------------------------------------------------------------
# Rule-driven reading of the front-panel and table sections


def run_lines(v, lines, table_cols, line_rules, cell_rule=None, name_of=None):
    """Walk the lines; tables use table_cols(header) -> column indexes; other
    lines with quotes must match one of line_rules (prefix, handler)."""
    i = 0
    while i < len(lines):
        line = lines[i]
        if line.startswith('|'):
            header, rows, i = table_rows(lines, i)
            cols = table_cols(header)
            assert cols is not None, 'unhandled table: %r' % header
            for row in rows:
                for c in cols:
                    cell = row[c]
                    if not cell:
                        continue
                    if cell_rule and cell_rule(v, cell, header, c):
                        continue
                    for t in top_quotes(cell):
                        name_of(v, t, ('table', header[c]))
            continue
        if has_quote(line) or any(line.startswith(p) for p, _ in line_rules):
            for prefix, handler in line_rules:
                if line.startswith(prefix):
                    handler(v, line)
                    break
            else:
                assert not has_quote(line), 'unclaimed line: ' + line[:100]
        i += 1


def skip(v, line):
    pass


# ---------------------------------------------------------------------------
# identity: versions, platforms, separators, header lines, extensions, modes

IDENTITY_NAMES = {
    '1.4.379': 'txtRemoteVersionMin',
    'PARAM': 'kwPARAM',
    'ROM.XML': 'fileRomXml',
    '.': 'txtLocalServerAddress',
    '/': 'txtSlash',
    'rb': 'fmodeReadBinary',
    'wb': 'fmodeWriteBinary',
    'ab': 'fmodeAppendBinary',
}


def xml_header_cell(cell):
    """The one quoted text in which backslash-quote stands for a quote."""
    m = re.match(r'^"((?:[^"\\]|\\")*)"', cell)
    return m.group(1).replace('\\"', '"')


def read_identity(v, section):
    v.group = 'identity'
    lines = block(section, 'Data model', 'Edge cases worth testing')
    dialect_sets = []

    def cols(header):
        if header[0] == 'Text':
            return [0]
        if header[1] == 'Elements, in order':
            return [1]
        return None

    platform_names = iter(['tblAnalysisPlatforms', 'tblAnalysisPlatform',
                           'tblModulePlatforms', 'tblModulePlatform'])

    def cell_rule(v, cell, header, c):
        if header[1] == 'Elements, in order':
            v.array(next(platform_names), top_quotes(cell))
            return True
        if cell.startswith('the capture key code'):
            v.text('txtCaptureKeyCode', CAPTURE_KEY_CODE)
            v.computed('txtBuildIdentity',
                       'cat("(Core", "19", "", "O", "", "G4", " ", "A", "x64", ")")')
            return True
        if cell.startswith('the named-pipe prefix'):
            assert 'two backslashes, a dot, a backslash, "pipe", a backslash (9 characters)' in cell
            v.text('txtPipePrefix', '\\\\.\\pipe\\')
            return True
        if cell.startswith('"ROOT" (seven copies)'):
            for d in range(2, 9):
                v.text('dlg%dROOT' % d, 'ROOT')
            return True
        if cell == 'the empty text':
            v.text('dlg2Empty', '')
            return True
        if cell.startswith('two backslashes (2 characters), a blank " ", the empty text (one set for each of dialects 3 to 8)'):
            for d in range(3, 9):
                v.text('dlg%dBackslash2' % d, '\\\\')
                v.text('dlg%dBlank' % d, ' ')
                v.text('dlg%dEmpty' % d, '')
            return True
        if cell.startswith('the two comment markers of dialect 2'):
            v.computed('dlg2CommentOpen', 'cat(chr(%d), chr(%d), chr(%d))' % ((COMMENT_OPEN_CODE,) * 3))
            v.computed('dlg2CommentClose', 'cat(chr(%d), chr(%d), chr(%d))' % ((COMMENT_CLOSE_CODE,) * 3))
            return True
        if cell.startswith('"<?xml'):
            v.text('txtXmlHeader', xml_header_cell(cell))
            v.computed('txtXmlGeneratorLine', 'cat("\\r\\n", "<?generated by Talvon2 parser?>")')
            return True
        if cell.startswith('the backslash (1 character)'):
            v.text('txtBackslash', '\\')
            return True
        m = re.search(r'\((\w+) copies\)', cell)
        if m:
            t, = top_quotes(cell)
            for _ in range(COPIES[m.group(1)]):
                name_identity(v, t, None)
            return True
        return False

    run_lines(v, lines, cols, [
        ('Index 0 of both tables', skip),
    ], cell_rule, name_identity)


def name_identity(v, t, ctx):
    if t.startswith('.') and KEYWORD.match(t[1:]):
        base = 'kwExt' + t[1:]
        v.text(base if base not in v.names else base + '_2', t)
    elif t in IDENTITY_NAMES:
        v.text(IDENTITY_NAMES[t], t)
    elif KEYWORD.match(t):
        v.text(kw_name(v, t), t)
    else:
        raise AssertionError('no identity name for %r' % t)


# ---------------------------------------------------------------------------
# encoding: alphabet, number entry, labels, container signatures and tables

ENCODING_NAMES = {
    'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/': 'txtBase64Alphabet',
    '/': 'txtEntrySlash', 'B': 'txtEntryB', 'K': 'txtEntryK', 'M': 'txtEntryM',
    '.': 'txtEntryDot', 'N/A': 'txtNotAvailable',
    'Talvon2 ': 'sigContainerV1', 'T4ffsng ': 'sigContainerV2',
    'Talvon4 ': 'sigContainerV3', 'Tlv4__2 ': 'sigContainerV4',
}


def read_encoding(v, section):
    v.group = 'encoding'
    lines = block(section, 'Data model', 'Edge cases worth testing')

    def cols(header):
        if header[0] == 'Text':
            return [0]
        if header == ['Version', 'Signature']:
            return [1]
        return None

    def cell_rule(v, cell, header, c):
        if cell.startswith('note names, in order:'):
            v.array('tblNoteNames', [r[0] for r in menu_run(cell, 12)])
            return True
        return False

    def key_tables(v, line):
        v.array('tblContainerCodes', CONTAINER_CODES)
        v.array('tblContainerKeys', CONTAINER_KEYS)

    def name(v, t, ctx):
        v.text(ENCODING_NAMES.get(t) or kw_name(v, t), t)

    run_lines(v, lines, cols, [
        ('The version-1 loader also reads', skip),
        ('*Container key tables*', key_tables),
    ], cell_rule, name)


# ---------------------------------------------------------------------------
# messages: product, log, boot, progress, paging, files, transport, defaults

MESSAGE_NAMES = {
    'RUdezu': 'txtProductName',
    '1.4.908': 'txtEngineVersion',
    'Kavro': 'kwKavro',
    'o010': 'txtPluginIdDefault',
    '***ERROR***>': 'msgErrorPrefix',
    'Error in tag': 'msgErrorInTag',
    'Error in file': 'msgErrorInFile',
    'CONVOLUTION:': 'msgConvolution',
    'RUdezu.log': 'txtLogFileName',
    'BRENNOR LOADER ver ': 'msgBootLoader',
    'DEBUG level: ': 'msgBootDebugLevel',
    'MASTER Ok ': 'msgBootMasterOk',
    'MASTER Ko: master descriptor not found ': 'msgBootMasterKo',
    'ROM MEMORY Ok ': 'msgBootRomOk',
    'ROM MEMORY Ko: rom descriptor not found ': 'msgBootRomKo',
    'PROGRAM MANAGER Ok ': 'msgBootProgramManagerOk',
    'SSE2 supported ': 'msgBootSse2Supported',
    'SSE2 not supported ': 'msgBootSse2NotSupported',
    'CONVOLVER ENGINE Ok ': 'msgBootConvolverOk',
    'GRAPHICS Ok ': 'msgBootGraphicsOk',
    'PROGRAM #0 Ok ': 'msgBootProgram0Ok',
    'SETTINGS Ok ': 'msgBootSettingsOk',
    'STARTING...': 'msgBootStarting',
    'Loading': 'msgLoading',
    'Parsing': 'msgParsing',
    'Executing': 'msgExecuting',
    '  <More ': 'navMoreBack',
    '  More> ': 'navMoreForward',
    '~scanboot.xml': 'fileScanBootCache',
    '~2ndlevel.xml': 'fileSecondLevelCache',
    '$RATEKHZ': 'varRATEKHZ',
    '$NAME': 'varNAME',
    '$RESOURCENAME': 'varRESOURCENAME',
    '$RESOURCEPATH': 'varRESOURCEPATH',
    '$USER': 'varUSER',
    '$HOME': 'varHOME',
    'L9Wvoshs': 'txtRemoteGreeting',
    'ZARURAROVIDE_': 'txtPipeNameInfix',
    '/tmp/ZaruraRovide_': 'txtSocketPathPrefix',
    'TALVON2.XML': 'fileMasterDefault',
    '_installer': 'sfxInstaller',
    '_SKIN': 'sfxSkin',
    '_MERGESKIN': 'sfxMergeSkin',
    '_PRESETS': 'sfxPresets',
    'TEMP/': 'txtTempFolderDefault',
    'A': 'txtVorsekGroupDefault',
    'KAVRO.RAW': 'txtKavroInitDefault',
    '17500': 'txtLoopbackPort',
    'dB': 'txtUnitDb',
}


def read_messages(v, section):
    v.group = 'messages'
    lines = block(section, 'Data model', 'Edge cases worth testing')

    def cols(header):
        if header[0] == 'Text':
            return [0]
        if header == ['Stage', 'Text']:
            return [1]
        return None

    def cell_rule(v, cell, header, c):
        if cell == 'the empty text':
            v.text('txtLogFolder', '')
            return True
        if cell.startswith('the IPv4 loopback address, as dotted decimal text, and'):
            v.text('txtLoopbackAddress', '127.0.0.1')
            name(v, top_quotes(cell)[0], None)
            return True
        m = re.search(r'\((\w+) copies\)', cell)
        if m:
            t, = top_quotes(cell)
            for _ in range(COPIES[m.group(1)]):
                name(v, t, None)
            return True
        return False

    def name(v, t, ctx):
        v.text(MESSAGE_NAMES.get(t) or kw_name(v, t), t)
        if t == 'Kavro':
            v.computed('kwKavroCopy', 'copy(kwKavro)')

    run_lines(v, lines, cols, [], cell_rule, name)


# ---------------------------------------------------------------------------
# panel_main and panel_edit: front-panel labels and option menus

PANEL_OVERRIDES = {
    ('panel_edit', '0'): 'lblEmptySlotName',
    ('panel_edit', '<empty>'): 'lblEmptySlot',
    ('panel_main', ''): 'lblMidiLineStart',
    ('panel_main', 'VERSION:'): 'lblDiskVersion',
}


def panel_name(v, t, ctx):
    key = (v.group, t)
    if key in PANEL_OVERRIDES:
        ident = PANEL_OVERRIDES[key]
    elif ctx and ctx[0] == 'table' and ctx[1] == 'Used for':
        ident = 'unit' + camel(t)
    elif ctx and ctx[0] == 'table' and ctx[1] == 'Attribute name':
        ident = 'stat' + camel(t)
    else:
        ident = 'lbl' + camel(t)
    n = 2
    base = ident
    if base in v.names:
        # only equal texts share a base name; others need an override
        assert v.lookup(base) == t, 'name clash %s: %r' % (base, t)
    while ident in v.names:
        ident = '%s_%d' % (base, n)
        n += 1
    v.text(ident, t)


def labels(exclude=(), upto=None, once=False):
    def handler(v, line):
        seg = line if upto is None else line[:line.index(upto)]
        seen = set()
        for t in top_quotes(seg):
            if t in exclude or (once and t in seen):
                continue
            seen.add(t)
            panel_name(v, t, None)
    return handler


def menu(ident, labels_before=False, exclude=()):
    def handler(v, line):
        m = re.search(r'(\d+) entries', line)
        count = int(m.group(1))
        run = menu_run(line, count)
        if labels_before:
            for t in top_quotes(line[:run[0][1]]):
                if t not in exclude:
                    panel_name(v, t, None)
        w = re.search(r'(\d+) entries of width (\d+)', line)
        v.array(ident, [q[0] for q in run], int(w.group(2)) if w else None)
    return handler


def read_panel_main(v, section):
    v.group = 'panel_main'
    lines = block(section, 'Interfaces', 'Edge cases worth testing')

    def cols(header):
        if header[0] == 'Text':
            return [0]
        if header[:3] == ['Row', 'Column 0', 'Column 30']:
            return [1, 2]
        return None

    def about(v, line):
        for i, t in enumerate(ABOUT_LINES):
            v.text('lblAbout%d' % (i + 1), t)

    # The first column of the unit and status tables is headed "Text"; the
    # second column tells them apart (unit suffixes: "unit...", status texts: "stat...").
    kind = {}

    def cols2(header):
        kind['status'] = 'Attribute name' in header
        return cols(header)

    def name2(v, t, ctx):
        if ctx and ctx[1] == 'Text':
            ctx = ('table', 'Attribute name' if kind['status'] else 'Used for')
        panel_name(v, t, ctx)

    run_lines(v, lines, cols2, [
        ('Program page labels:', labels()),
        ('Master page. Labels in their places', skip),
        ('A reduced form of the master page', skip),
        ('1. Beside "MODE"', menu('menuMode')),
        ('2. Beside "METERS"', menu('menuMeters')),
        ('3. Beside "QUALITY"', menu('menuQuality')),
        ('4. Beside "OPT TIMED"', menu('menuProcessing')),
        ('5. Beside "KERNELS"', menu('menuKernels')),
        ('6. Beside "*SCAN BOOT"', menu('menuScanBoot')),
        ('7. Beside "*BOOT"', menu('menuBoot')),
        ('8. Beside "GHOST MODE"', menu('menuGhostMode')),
        ('9. Beside "*DSPBUFFER"', menu('menuDspBuffer')),
        ('10. Beside "LOADER PR"', menu('menuLoaderPriority')),
        ('The other master fields', skip),
        ('MIDI page:', labels()),
        # "BANKSTRING" after the menu names an action attribute, not a constant
        ('Disk page:', menu('menuBankRange', labels_before=True)),
        # the kernel page's title reuses the master page's "KERNELS" label
        ('Kernel page:', menu('menuKernelSelect', labels_before=True, exclude={'KERNELS'})),
        (' The values of these five lines', about),
    ], None, name2)


def read_panel_edit(v, section):
    v.group = 'panel_edit'
    lines = block(section, 'Interfaces', 'Edge cases worth testing')

    def cols(header):
        if header[:3] == ['Column', 'Head', 'Field below it']:
            return [1]
        if header[0] == 'Row':
            return list(range(1, len(header)))
        return None

    # the parameter edit page reuses the function page's heads
    page = {'parameter': False}
    param_table_refs = {'FUN:', 'A:', 'B:'}

    def name(v, t, ctx):
        if page['parameter'] and t in param_table_refs:
            return
        panel_name(v, t, ctx)

    def param_page(v, line):
        page['parameter'] = True

    run_lines(v, lines, cols, [
        ('Memory edit page:', labels()),
        ('Rate quantisation menu:', menu('menuRateQuantize')),
        ('Row 7 carries the heads', labels()),
        ('- Switch menu:', menu('menuSwitch')),
        ('- Curve menu beside "SMOOTH:"', menu('menuSmoothCurve')),
        # "(dB)" heads two columns with one constant
        ('Function edit page:', labels(once=True)),
        ('- Type menu:', menu('menuFollowerType')),
        ('- Order menu of the high-pass filter', menu('menuHighpassOrder')),
        ('- Row 1: "ActivSc:"', labels()),
        ('- Row 3, column heads:', labels()),
        ('- Stage labels at column 0', labels(upto='The two')),
        ('- The level of the start stage', labels(exclude={' ms'}, once=True)),
        ('- Stage curve menu:', menu('menuStageCurve')),
        ('Dynamics edit page:', labels(upto='; one column')),
        ('- Type menu beside "Dynmc Type:"', menu('menuDynamicsType')),
        ('- Curve menu beside "Curve:"', menu('menuDynamicsCurve')),
        ('Parameter list page:', labels()),
        ('Parameter edit page:', param_page),
        ('The labels "A:", "B:" and "FUN:" are the same constants', skip),
        ('- Mix menu beside "Assign:"', menu('menuAssignMix')),
    ], None, name)


# ---------------------------------------------------------------------------
# doctokens: markup tokens, root names, empty texts, skin defaults, sources

DOCTOKEN_NAMES = {
    '<': 'tokLt', '</': 'tokLtSlash', '>': 'tokGt',
    '<!--': 'tokCommentOpen', '-->': 'tokCommentClose',
    '\\\\': 'tokEscapedBackslash', ' ': 'tokBlank', '': 'tokEmpty',
    'Talvon Classic': 'txtSkinNameDefault', 'ROM.XML': 'fileSkinRomXml',
    '\\': 'txtSkinFolderSeparator',
}


def read_doctokens(v, section):
    v.group = 'doctokens'
    lines = block(section, 'Interfaces', 'Edge cases worth testing')

    def cols(header):
        return [0] if header[0] == 'Text' else None

    def cell_rule(v, cell, header, c):
        if cell.startswith('a double quote followed by a colon (two characters)'):
            v.text('tokQuoteColon', '":')
            return True
        return False

    def empties(v, line):
        assert 'two further constants hold the empty text' in line
        v.text('txtEmptyCore', '')
        v.text('txtEmptyProgram', '')

    def shape_key(v, line):
        assert 'eight upper-case letters' in line
        v.text('txtShapeKeyDefault', SHAPE_KEY_DEFAULT)

    def name(v, t, ctx):
        v.text(DOCTOKEN_NAMES.get(t) or kw_name(v, t), t)

    run_lines(v, lines, cols, [
        ('Empty texts of the engine core and program model', empties),
        ('Shape-library descrambler key', shape_key),
    ], cell_rule, name)


# ---------------------------------------------------------------------------
# Keyword groups

FAMILY = ('program', 'modulation', 'processor')
SEPARATE = re.compile(r'\((a )?second constant\)|\(the second constant of that text\)')


def keyword_adder(v, dedupe_family):
    """Add upper-case keywords; in the program-document family a text already
    defined by the family is a mention, unless marked as a second constant."""
    def add(t, cell_or_line=''):
        if not KEYWORD.match(t):
            return
        if dedupe_family and not SEPARATE.search(cell_or_line):
            if any(r.text == t and r.group in FAMILY and r.kind == 'text' for r in v.rows):
                return
        v.text(kw_name(v, t), t)
    return add


def quotes_with_marks(line):
    """Quoted texts at depth 0 with the parenthesis that follows each."""
    out = []
    qs = scan_quotes(line)
    for k, q in enumerate(qs):
        if q[3] != 0 or q[4].rstrip().endswith('followed by'):
            continue
        tail = line[q[2]:qs[k + 1][1] if k + 1 < len(qs) else len(line)]
        out.append((q[0], tail))
    return out


def read_keyword_lines(v, lines, rules, dedupe_family):
    add = keyword_adder(v, dedupe_family)

    def all_quotes(v, line):
        for t, tail in quotes_with_marks(line):
            add(t, tail)

    def first_quote(v, line):
        add(quotes_with_marks(line)[0][0])

    def head_quotes(v, line):
        m = re.match(r'^- ((?:"[^"]*"(?:, )?)+): ', line)
        for t in top_quotes(m.group(1)):
            add(t)

    modes = {'all': all_quotes, 'first': first_quote, 'head': head_quotes, 'skip': skip}

    def cols(header):
        return [0] if header[0] == 'Keyword' else None

    def cell_rule(v, cell, header, c):
        for t, tail in quotes_with_marks(cell):
            add(t, tail)
        return True

    run_lines(v, lines, cols, [(p, modes[m]) for p, m in rules], cell_rule, None)


def read_program(v, section):
    v.group = 'program'
    read_keyword_lines(v, block(section, 'Interfaces', 'Edge cases worth testing'), [
        ('Program header. Keys of the root section', 'skip'),
        ('"PROGRAMLAZY" belongs to the state chunks', 'first'),
        ('Element trees.', 'skip'),
        ('- Node and control:', 'all'),
        ('- Sources and weights:', 'all'),
        ('- Ranges:', 'all'),
        ('- Liquid control:', 'all'),
        ('- Fades and length:', 'all'),
        ('- Gain and pan:', 'all'),
        ('Of these, "FILENAME" is also read', 'skip'),
        ('Master-configuration keys of the engine core', 'all'),
    ], True)


def read_modulation(v, section):
    v.group = 'modulation'
    read_keyword_lines(v, block(section, 'Interfaces', 'Edge cases worth testing'), [
        ('LFO sections,', 'all'),
        ('Envelope sections,', 'all'),
        ('Envelope-follower sections,', 'all'),
        ('Dynamics sections,', 'all'),
        ('User-parameter sections,', 'all'),
    ], True)


def read_processor(v, section):
    v.group = 'processor'
    lines = block(section, 'Interfaces', 'Edge cases worth testing')
    # the table of named processors only mentions keys; drop it
    lines = [l for l in lines if not l.startswith('|')]
    read_keyword_lines(v, lines, [
        ('- Dynamics timing:', 'all'),
        ('- Envelope shaping:', 'all'),
        ('- Gain computer:', 'all'),
        ('- Filters:', 'all'),
        ('- Panning:', 'all'),
        ('- Clipper input:', 'all'),
        ('- FIR analysis:', 'all'),
        ('Keys shared with other documents:', 'skip'),
        ('The generic set-up of a processor module instance', 'skip'),
    ], True)


def stated_count(line):
    m = re.search(r'\((\d+) (?:keys|constants)\)', line)
    return int(m.group(1)) if m else None


def table_row_count(lines):
    return sum(1 for l in lines if l.startswith('| "'))


def read_library(v, section):
    v.group = 'library'
    lines = block(section, 'Interfaces', 'Edge cases worth testing')
    read_keyword_lines(v, lines, [('The keywords of this group', 'skip')], False)
    assert len(v.texts_of('library')) == table_row_count(lines)


def read_master(v, section):
    v.group = 'master'
    lines = block(section, 'Interfaces', 'Edge cases worth testing')
    list_line = next(l for l in lines if l.startswith('"MASTER", "MAGIC"'))
    read_keyword_lines(v, lines, [
        ('"MASTER", "MAGIC"', 'all'),
        ('Keys that the engine instance also sets', 'skip'),
        ('- "VECTORSUBPATH"', 'skip'),
        ('- "MODULESUBPATH"', 'skip'),
        ('- "DLAQTIME"', 'skip'),
        ('- "RESIZEVALUE"', 'skip'),
        ('- "WORKBUFFER"', 'skip'),
        ('- "ROUTINGROMNAME"', 'skip'),
        ('- "MODE"', 'skip'),
        ('- "MASTER", "TRUEDUMMY"', 'skip'),
        ('- "ROUTING"', 'head'),
        ('- "PROPERTY"', 'head'),
        ('- "CHANFUN", "CONFIG"', 'head'),
        ('- "UNIVERSALINIT"', 'head'),
    ], False)
    listed = top_quotes(list_line)
    assert len(listed) == stated_count(list_line) and v.texts_of('master')[:232] == listed


def heading_count(lines, prefix):
    return stated_count(next(l for l in lines if l.startswith(prefix)))


def read_skin(v, section):
    v.group = 'skin'
    lines = block(section, 'Interfaces', 'Edge cases worth testing')
    stated = heading_count(lines, 'Keywords read by the skin reader')
    read_keyword_lines(v, lines, [
        ('"SEQUENCENOT", "ADDONROOTNAME"', 'all'),
        ('- "EVFSCOPE", "XYSCOPE"', 'skip'),
        ('- "ADDON"', 'skip'),
        ('- "SLOPEMIX", "SINGLE"', 'skip'),
        ('- "GAINOUT"', 'skip'),
        ('- "SKIN"', 'skip'),
        ('Keywords read by the skin reader', 'skip'),
    ], False)
    assert len(v.texts_of('skin')) == stated, stated


def read_program_more(v, section):
    v.group = 'program_more'
    lines = block(section, 'Interfaces', 'Edge cases worth testing')
    stated = heading_count(lines, 'Keywords of this ')
    read_keyword_lines(v, lines, [
        ('"FORCEPEAK", "ENABLEDIRECTMIX"', 'all'),
        ('Keys of the envelope-follower section', 'skip'),
        ('Keys read by the readers of element trees', 'skip'),
        ('Keys that the program object uses', 'skip'),
        ('Keys that the program writer also writes', 'skip'),
        ('- "FORCERATE"', 'skip'),
        ('- "EXTERNAL"', 'skip'),
        ('- "CONDITIONALINPUTADJUST"', 'skip'),
        ('- "GROUP", "ORDER"', 'skip'),
        ('Keywords of this ', 'skip'),
    ], False)
    assert len(v.texts_of('program_more')) == stated, stated


def read_processor_more(v, section):
    v.group = 'processor_more'
    lines = block(section, 'Interfaces', 'Edge cases worth testing')
    read_keyword_lines(v, lines, [], False)
    assert len(v.texts_of('processor_more')) == table_row_count(lines)


# ---------------------------------------------------------------------------
# Checks and report

# Sections of the reference document by title, in build order.
READERS = [
    ('Identity, platform, path and file vocabulary', read_identity),
    ('Encoding, unit and container vocabulary', read_encoding),
    ('Messages, service names and defaults of the engine', read_messages),
    ('Front-panel texts of the main pages', read_panel_main),
    ('Front-panel texts of the edit pages', read_panel_edit),
    ('Document tokens, skin defaults and source names', read_doctokens),
    ('Program document keywords', read_program),
    ('Modulation section keywords', read_modulation),
    ('Processor keywords', read_processor),
    ('Keywords of program libraries, chunks and set-up menus', read_library),
    ('Keywords of the master configuration and the engine instance', read_master),
    ('Keywords of the skin', read_skin),
    ('Further program document keywords', read_program_more),
    ('Further processor keywords and spectral analysis keywords', read_processor_more),
]

# Constants per group as counted by hand from the document; totals that the
# document states itself are noted beside them.
EXPECTED = {
    #              singles arrays elements computed
    'identity':       (55, 4, 11, 4),
    'encoding':       (20, 3, 58, 0),
    'messages':       (58, 0, 0, 1),
    'panel_main':     (64, 12, 111, 0),
    'panel_edit':     (83, 9, 135, 0),
    'doctokens':      (32, 0, 0, 0),    # stated: two "ROOT", three empty texts
    'program':        (102, 0, 0, 0),
    'modulation':     (73, 0, 0, 0),
    'processor':      (56, 0, 0, 0),
    'library':        (30, 0, 0, 0),    # one table row per keyword
    'master':         (239, 0, 0, 0),   # 232 listed keys and 7 further keywords
    'skin':           (188, 0, 0, 0),   # stated: 188 constants
    'program_more':   (99, 0, 0, 0),    # stated: 99 constants
    'processor_more': (37, 0, 0, 0),    # one table row per keyword
}


def counts(rows, group):
    g = [r for r in rows if r.group == group]
    singles = sum(1 for r in g if r.kind == 'text')
    arrays = len({r.ident for r in g if r.kind == 'array'})
    elements = sum(1 for r in g if r.kind == 'array')
    computed = sum(1 for r in g if r.kind == 'computed')
    return singles, arrays, elements, computed


def self_check(v):
    rows = v.rows
    by = {}
    for r in rows:
        if r.kind != 'array':
            by[r.ident] = r.text

    def arr(ident):
        return [r.text for r in rows if r.ident == ident]

    # padded menus keep their widths and blanks
    assert arr('menuMode') == ['0 Simple       ', '1 Guru         ']
    assert len(arr('menuProcessing')) == 26 and arr('menuProcessing')[21] == '22IPPS 7? 2Mono'
    assert arr('menuKernelSelect')[0] == '0 Max   ' and len(arr('menuKernelSelect')) == 21
    assert len(arr('menuKernels')) == 20 and arr('menuKernels')[10] == '11 (10th hrm)'
    assert arr('menuSwitch') == ['OFF', 'ON ']
    assert arr('menuAssignMix')[0] == 'No ' and len(arr('menuAssignMix')) == 9
    assert len(arr('menuFollowerType')) == 58 and arr('menuFollowerType')[50] == 'EPeakM4'
    assert len(arr('menuSmoothCurve')) == 32 and arr('menuSmoothCurve')[-1] == 'HANN'
    assert arr('menuBankRange')[-1] == '000..099'
    assert arr('tblNoteNames')[:2] == ['A', 'A#'] and len(arr('tblNoteNames')) == 12
    assert arr('tblModulePlatforms')[-1] == 'maca64' and 'maca64' not in arr('tblAnalysisPlatforms')
    assert arr('tblAnalysisPlatforms')[0] == arr('tblAnalysisPlatform')[0] == 'linux64'
    assert arr('tblModulePlatforms')[0] == arr('tblModulePlatform')[0] == 'linux64'
    assert by['kwExtDLL'] == '.SO'
    # blanks at the ends of texts
    assert by['navMoreBack'] == '  <More ' and by['navMoreForward'] == '  More> '
    assert by['msgBootMasterKo'] == 'MASTER Ko: master descriptor not found '
    assert by['unitMs'] == ' ms' and by['tokBlank'] == ' '
    assert all(by['sigContainerV%d' % i].endswith(' ') and len(by['sigContainerV%d' % i]) == 8
               for i in range(1, 5))
    # separators and computed texts
    assert by['txtPipePrefix'] == 'pipe/'
    assert by['tokEscapedBackslash'] == '\\\\' and by['txtSkinFolderSeparator'] == '\\'
    assert by['txtXmlHeader'] == '<?xml version="1.0" encoding="iso-8859-1"?>'
    assert by['txtXmlGeneratorLine'] == '\r\n<?generated by Talvon2 parser?>'
    assert by['txtBuildIdentity'] == '(Core19OG4 Ax64)'
    assert by['kwKavroCopy'] == by['kwKavro'] == 'Kavro'
    assert len(by['dlg2CommentOpen']) == 3 and by['dlg2CommentOpen'] != by['dlg2CommentClose']
    assert all(ord(c) > 127 for c in by['dlg2CommentOpen'] + by['dlg2CommentClose'])
    # look-alike keywords stay distinct constants
    for a, b in [('kwSEQUENCE', 'kwSEQUENCENOT'), ('kwOUTPUT', 'kwOUTPUT2'),
                 ('kwALTERNATIVESKINNAME', 'kwALTERNATESKINNAME'),
                 ('kwGAINPADINTRIMSOURCE', 'kwGAINPADINTRIM2SOURCE'),
                 ('kwGRADIENTCOLOR', 'kwGRADIENTCOLOR1'), ('kwLED', 'kwLED_2'),
                 ('kwA', 'kwA_2'), ('kwCACHE', 'kwCACHE2NDLEVEL')]:
        assert a in by and b in by, (a, b)
    assert by['kwFONTCOLOUR'] == 'FONTCOLOUR' and by['kwLINECOLOR'] == 'LINECOLOR'
    # separate constants for equal texts where the document says so
    for t, n in [('Attack:', 2), ('Amount:', 2), ('AmountSc:', 2), ('Curve:', 2), ('(dB)', 1)]:
        assert sum(1 for r in rows if r.group == 'panel_edit' and r.kind == 'text'
                   and r.text == t) == n, t
    # secrets and chosen values have the stated forms
    assert CONTAINER_CODES == sorted(CONTAINER_CODES) and len(set(CONTAINER_CODES)) == 23
    assert all(len(c) == 2 and c.isdigit() for c in CONTAINER_CODES)
    assert all(len(k) == 21 for k in CONTAINER_KEYS)
    assert CAPTURE_KEY_CODE in CONTAINER_CODES
    assert re.match(r'^[A-Z]{8}$', SHAPE_KEY_DEFAULT)
    # keyword groups hold upper-case letters and digits only
    for r in rows:
        if r.group in ('library', 'master', 'skin', 'program_more', 'processor_more'):
            assert re.match(r'^[A-Z0-9]+$', r.text), r.text
    # no text defined twice inside one keyword group unless the document says so
    for g in ('program', 'modulation', 'processor', 'library', 'master', 'skin',
              'program_more', 'processor_more'):
        ts = v.texts_of(g)
        dups = sorted({t for t in ts if ts.count(t) > 1})
        assert dups == {'modulation': ['A'], 'skin': ['LED']}.get(g, []), (g, dups)
    # a copied constant follows its source
    idx = {r.ident: i for i, r in enumerate(rows)}
    assert idx['kwKavroCopy'] > idx['kwKavro']


def report(v):
    total = [0, 0, 0, 0]
    bad = []
    print('%-15s %7s %6s %8s %8s %6s' % ('group', 'singles', 'arrays', 'elements', 'computed', 'texts'))
    for g in EXPECTED:
        c = counts(v.rows, g)
        total = [a + b for a, b in zip(total, c)]
        texts = c[0] + c[2] + c[3]
        print('%-15s %7d %6d %8d %8d %6d' % ((g,) + c + (texts,)))
        if c != EXPECTED[g]:
            bad.append((g, c, EXPECTED[g]))
    print('%-15s %7d %6d %8d %8d %6d' % (('total',) + tuple(total) + (total[0] + total[2] + total[3],)))
    dup_texts = {}
    for r in v.rows:
        if r.kind != 'array':
            dup_texts.setdefault(r.text, set()).add(r.ident)
    print('texts held by more than one constant: %d'
          % sum(1 for s in dup_texts.values() if len(s) > 1))
    assert not bad, 'counts differ from the expected ones: %r' % bad


def main(argv):
    if len(argv) not in (2, 3):
        sys.stderr.write(__doc__)
        return 2
    here = os.path.dirname(os.path.abspath(__file__))
    out = argv[2] if len(argv) == 3 else os.path.join(
        here, '..', '..', 'engine', 'vocabulary', 'vocabulary.tsv')
    with open(argv[1], encoding='utf-8') as f:
        doc = f.read()
    sections = split_sections(doc)
    v = Vocab()
    for title, reader in READERS:
        reader(v, sections[title])
    apply_platform_overrides(v)
    self_check(v)
    report(v)
    vocabtable.write(out, v.rows)
    # reading back gives the same rows
    assert vocabtable.read(out) == v.rows
    print('wrote %d rows to %s' % (len(v.rows), os.path.normpath(out)))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
