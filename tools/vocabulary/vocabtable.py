"""Reading and writing the vocabulary table, its text escapes and its
expression mini-language, used by generate.py; see README.md for the
formats."""

import collections
import re

COLUMNS = ['group', 'identifier', 'kind', 'index', 'text', 'expression', 'bytes']

Row = collections.namedtuple('Row', 'group ident kind index text expr')

# ---------------------------------------------------------------------------
# Text escapes. Texts are byte strings; in Python they are held as str whose
# code points are the bytes (Latin-1).

_ESC = {'\\': '\\\\', '"': '\\"', '\t': '\\t', '\n': '\\n', '\r': '\\r'}
_UNESC = {'\\': '\\', '"': '"', 't': '\t', 'n': '\n', 'r': '\r'}


def escape(text):
    out = []
    for c in text:
        o = ord(c)
        assert o < 256, 'text is not single-byte: %r' % text
        if c in _ESC:
            out.append(_ESC[c])
        elif o < 0x20 or o >= 0x7F:
            out.append('\\x%02X' % o)
        else:
            out.append(c)
    return ''.join(out)


def unescape(s):
    out = []
    i = 0
    while i < len(s):
        c = s[i]
        if c != '\\':
            out.append(c)
            i += 1
            continue
        n = s[i + 1]
        if n in _UNESC:
            out.append(_UNESC[n])
            i += 2
        elif n == 'x':
            h = s[i + 2:i + 4]
            if not re.match(r'^[0-9A-Fa-f]{2}$', h):
                raise ValueError('bad \\x escape in %r' % s)
            out.append(chr(int(h, 16)))
            i += 4
        else:
            raise ValueError('unknown escape \\%s in %r' % (n, s))
    return ''.join(out)


# ---------------------------------------------------------------------------
# Expression mini-language
#
#   expr  := cat(term, term, ...) | copy(IDENT) | chr(N) | int(N)
#   term  := "literal" | IDENT | chr(N) | int(N)
#
# "literal" uses the text escapes above; N is a decimal integer; IDENT names
# a single constant defined earlier in the table.

_TOKEN = re.compile(r'\s*(?:(?P<str>"(?:[^"\\]|\\.)*")|(?P<num>-?\d+)|'
                    r'(?P<id>[A-Za-z_][A-Za-z0-9_]*)|(?P<sym>[(),]))')


def _tokens(expr):
    pos = 0
    out = []
    while pos < len(expr):
        if expr[pos:].strip() == '':
            break
        m = _TOKEN.match(expr, pos)
        if not m:
            raise ValueError('bad expression at %r' % expr[pos:])
        kind = m.lastgroup
        out.append((kind, m.group(kind)))
        pos = m.end()
    return out


def parse(expr):
    """Expression text -> tree: ('cat', [terms]) | ('copy', ident) |
    ('chr', n) | ('int', n); terms also ('lit', text) and ('ref', ident)."""
    toks = _tokens(expr)
    pos = [0]

    def peek():
        return toks[pos[0]] if pos[0] < len(toks) else (None, None)

    def take(kind, value=None):
        t = peek()
        if t[0] != kind or (value is not None and t[1] != value):
            raise ValueError('expected %s in %r' % (value or kind, expr))
        pos[0] += 1
        return t[1]

    def call(name):
        take('sym', '(')
        if name in ('chr', 'int'):
            n = int(take('num'))
            if name == 'chr' and not 0 < n < 256:
                raise ValueError('chr code out of range in %r' % expr)
            take('sym', ')')
            return (name, n)
        if name == 'copy':
            ident = take('id')
            take('sym', ')')
            return ('copy', ident)
        if name == 'cat':
            terms = [term()]
            while peek() == ('sym', ','):
                take('sym', ',')
                terms.append(term())
            take('sym', ')')
            return ('cat', terms)
        raise ValueError('unknown function %s in %r' % (name, expr))

    def term():
        kind, value = peek()
        if kind == 'str':
            pos[0] += 1
            return ('lit', unescape(value[1:-1]))
        if kind == 'id':
            pos[0] += 1
            if peek() == ('sym', '(') and value in ('chr', 'int'):
                return call(value)
            return ('ref', value)
        raise ValueError('bad term in %r' % expr)

    name = take('id')
    if name not in ('cat', 'copy', 'chr', 'int'):
        raise ValueError('expression must start with cat, copy, chr or int: %r' % expr)
    tree = call(name)
    if pos[0] != len(toks):
        raise ValueError('trailing tokens in %r' % expr)
    return tree


def evaluate(expr, lookup):
    """Value of an expression; lookup(ident) gives an earlier constant's text."""
    def val(node):
        kind = node[0]
        if kind == 'lit':
            return node[1]
        if kind in ('ref', 'copy'):
            return lookup(node[1])
        if kind == 'chr':
            return chr(node[1])
        if kind == 'int':
            return '%d' % node[1]
        if kind == 'cat':
            return ''.join(val(p) for p in node[1])
        raise ValueError(kind)
    return val(parse(expr))


# ---------------------------------------------------------------------------
# The table file


def write(path, rows):
    with open(path, 'w', encoding='ascii', newline='\n') as f:
        f.write('\t'.join(COLUMNS) + '\n')
        for r in rows:
            f.write('\t'.join([r.group, r.ident, r.kind, r.index, escape(r.text),
                               r.expr, str(len(r.text))]) + '\n')


def read(path):
    """Rows of the table, checked for form; raises ValueError on a bad row."""
    rows = []
    with open(path, encoding='ascii', newline='\n') as f:
        lines = f.read().split('\n')
    if lines[0].split('\t') != COLUMNS:
        raise ValueError('%s: bad header' % path)
    for n, line in enumerate(lines[1:], 2):
        if line == '':
            continue
        cells = line.split('\t')
        if len(cells) != len(COLUMNS):
            raise ValueError('%s:%d: %d columns' % (path, n, len(cells)))
        group, ident, kind, index, text, expr, nbytes = cells
        text = unescape(text)
        if kind not in ('text', 'array', 'computed'):
            raise ValueError('%s:%d: bad kind %r' % (path, n, kind))
        if (kind == 'array') != (index != ''):
            raise ValueError('%s:%d: index only on array rows' % (path, n))
        if (kind == 'computed') != (expr != ''):
            raise ValueError('%s:%d: expression only on computed rows' % (path, n))
        if int(nbytes) != len(text):
            raise ValueError('%s:%d: text has %d bytes, column says %s'
                             % (path, n, len(text), nbytes))
        rows.append(Row(group, ident, kind, index, text, expr))
    return rows
