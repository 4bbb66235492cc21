#!/usr/bin/python3
"""Generates Korvane's space-group tables from public crystallographic data.

Run with Debian's /usr/bin/python3 and the packages python3-cctbx,
python3-spglib and python3-pymatgen:

    /usr/bin/python3 tools/make_spacegroup_tables.py [output-directory [sources-directory]]

It writes spgro.dat, spgra.dat, wyckoff.dat and mspgr.dat (default: data/ of
the source tree) and the two magnetic tables from which the converter
korvane-mspgr makes mspgr.dat (default: tests/fixtures/magnetic_table/),
reads the tables back with the same reading rules as the program's loader
and cross-checks every setting against the source libraries. Any
disagreement stops the script with a message and writes nothing.

Sources
-------
* cctbx.sgtbx: operators, symbols, centring and Wyckoff positions (letter,
  multiplicity, representative) of every setting.
* spglib: the oriented site-symmetry symbols ("m2m.", ".-3m") of the reference
  settings; they are carried to the other settings by the axis permutations.
* pymatgen's magnetic space-group database (ISO-MAG data, after D. B. Litvin's
  tables): BNS and OG numbers and symbols, the OG-to-BNS transformation, the
  operators with time reversal and the Wyckoff positions. Its site-symmetry
  symbols are not in that database; they are computed here from each
  position's stabiliser.

The setting contract (data sets name settings by their number)
---------------------------------------------------------------
The setting number of a group is the 1-based position in the program's list
of that group: first the records of spgra.dat in file order, then (groups 16
to 74) the orthorhombic settings that the loader derives itself, then the
magnetic groups of mspgr.dat. A setting's basis is the reference basis times a
matrix M (columns: the new axes); coordinates go as x_ref = M x, operators as
W' = M^-1 W M. The matrices are those of the program's cell transformations.

* Groups 1 and 2: 7 settings: P, then the centred cells A, B, C, I, F and R
  (obverse, hexagonal axes) reached with the matrices Pc[0..5]. The R cell has
  setting number 7 in its header so that the loader adds the R centring.
* Groups 3, 4, 6, 10, 11: 3 settings: unique axis b, c (M = Pm1_2),
  a (M = Pm1_3).
* Groups 5, 7, 8, 9, 12 to 15: 18 settings. Position s: q = s - 1, h = q / 9,
  g = q mod 9; unique axis b cell choices 1 to 3 (M = Pm1^g), unique axis c
  cell choices 1 to 3 (Pm1_2 Pm2^(g-3)), unique axis a cell choices 1 to 3
  (Pm1_3 Pm3^(g-6)); h = 1 repeats the nine, each times Pmb, Pmc or Pma
  (the settings c-ba, ba-c and -acb of the International Tables).
* Groups 16 to 74: spgra.dat holds the abc setting only (origin choice 1 then
  origin choice 2 for groups 48, 50, 59, 68, 70). The loader derives ba-c, cab,
  -cba, bca and a-cb from the spgro.dat symbols, so the list reads abc, ba-c,
  cab, -cba, bca, a-cb (positions 1 to 6), or with two origin choices abc
  origin 1, abc origin 2, ba-c origin 1, ... a-cb origin 2 (positions 1 to 12).
  wyckoff.dat gives the Wyckoff positions of all these positions. A derived
  setting keeps the origin of its abc setting, where the International Tables
  move it for a few groups (P 2 2 21 in ba-c lies 0,0,1/4 away from theirs);
  its Wyckoff representatives are those of the derived operators.
* Groups 146, 148, 155, 160, 161, 166, 167: hexagonal axes (header setting 1,
  the loader adds the R centring), then rhombohedral axes (header setting 2,
  M = Pr1).
* Groups 85, 86, 88, 125, 126, 129, 130, 133, 134, 137, 138, 141, 142, 201,
  203, 222, 224, 227, 228: origin choice 1, then origin choice 2.
* Every other group: one setting, the reference setting of the International
  Tables.

Names are the short Hermann-Mauguin symbols with a blank between the parts
("P 21/c", "C 2/m", "F m -3 m", "P -3 1 m"); monoclinic symbols drop the 1s
("P 21/a" for P 1 1 21/a), R symbols carry no axes suffix (both settings of
R 3 are named "R 3"), and groups 39, 41, 64, 67 and 68 use the glide letter e
("A e m 2", "C m c e", "C c c e"). The triclinic centred cells are "A 1",
"A -1", ... "R -1".

File formats (exactly what the loader reads)
--------------------------------------------
spgro.dat: 59 lines, group 16 to 74: the number and six compact symbols
  (abc, ba-c, cab, -cba, bca, a-cb), e.g. "19 P212121 P212121 ...".
spgra.dat: one record per setting: a header "%3d%3d%3d%3d%3d" of group,
  setting position, 0 (reserved), centrosymmetric flag, operator-line count k,
  then the name; a comment line (the Hall symbol and the setting); k operator
  lines in x,y,z notation. Only the primitive block is listed, the identity
  first; the centring is added by the loader from the lattice letter. The flag
  is 1 only when -x,-y,-z (zero translation) is in the group; then only one of
  each pair W, -W is listed and the loader puts -W right after W.
wyckoff.dat: one block per setting that has positions: a header as in
  spgra.dat (group, setting position, 0, 0, number of positions, name), then
  per position (general position first, 'a' last) a line
  "multiplicity<TAB>letter<TAB>site symmetry" and a line "(representative)";
  an empty line ends the block. The 27th position of Pmmm is lettered 'A'.
  A letter names a set of points: in every setting a position carries the
  letter of the reference-setting position (the International Tables' own
  table) onto which the setting's transformation maps it, so both origin
  choices and the monoclinic cell choices are lettered as the International
  Tables print them, and a derived orthorhombic setting as its abc setting.
mspgr.dat: one record per magnetic group in BNS order:
  "BNS: n.s symbol<TAB>OG: og-number og-symbol", for type-IV groups an
  "OG->BNS: P;p" line (the new axes in a, b, c, then the origin shift),
  "Operators: x,y,z,+1; ..." (the operators modulo the lattice of the BNS
  symbol's letter, four to a line, "; " after each but the fourth, continued
  on lines beginning with TAB), then one line per Wyckoff position
  "4e x,y,z 1" (multiplicity and letter, representative, site symmetry),
  then an empty line; the last line is "max_sym = n", the length of the
  longest site-symmetry symbol. This is, line for line, what korvane-mspgr
  writes from the two tables below.
magnetic_table_bns.txt: free text up to a line "Non-hexagonal groups:", then
  48 point operations (the database's label, then from the tenth character
  the rotation in x,y,z notation), a heading line, the 24 hexagonal ones;
  then per group, after an empty line: "BNS: n.s symbol OG: og-number
  og-symbol", for type-IV groups "OG-BNS transformation: (P;p)", a line
  "Operators (BNS):" with the operators as tokens (label|translation), primed
  for time reversal (for example (2x|1/2,0,0)'), continued on lines whose
  first word begins with '(', and "Wyckoff positions (BNS):" followed, for a
  centred lattice, by the line of centring translations "(0,0,0)+ ..." and one
  line per position "4e (x,y,z)".
wp_mag_site_symmetries.txt: per group "Magnetic Space Group: n.s symbol",
  "Site-symmetry groups of the Wyckoff positions:" and one line per position,
  in the order of magnetic_table_bns.txt, "4e x,y,z 1" (the third word is
  the site symmetry).
Every line is shorter than the loader's buffers (79 characters, 119 in
mspgr.dat); translations are written as fractions in [0, 1).
"""

import math
import os
import re
import sqlite3
import sys
from fractions import Fraction as Fr

import numpy as np
import spglib
from cctbx import sgtbx

# ---------------------------------------------------------------------------
# Exact operator arithmetic: an operator is (R, t), R a 3x3 tuple of Fractions
# (row major), t a 3-tuple of Fractions; translations are kept reduced in [0,1).


def mat(rows):
    return tuple(tuple(Fr(v) for v in r) for r in rows)


IDENT = mat([[1, 0, 0], [0, 1, 0], [0, 0, 1]])
ZERO3 = (Fr(0), Fr(0), Fr(0))


def mmul(a, b):
    return tuple(tuple(sum(a[i][k] * b[k][j] for k in range(3)) for j in range(3)) for i in range(3))


def mvec(a, v):
    return tuple(sum(a[i][k] * v[k] for k in range(3)) for i in range(3))


def minv(a):
    det = (a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1])
           - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0])
           + a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]))
    assert det != 0
    cof = [[0] * 3 for _ in range(3)]
    for i in range(3):
        for j in range(3):
            m = [[a[r][c] for c in range(3) if c != j] for r in range(3) if r != i]
            cof[i][j] = (-1) ** (i + j) * (m[0][0] * m[1][1] - m[0][1] * m[1][0])
    return tuple(tuple(Fr(cof[j][i]) / det for j in range(3)) for i in range(3))


def mdet(a):
    return (a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1])
            - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0])
            + a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]))


def red(t):
    return tuple(x - math.floor(x) for x in t)


def vadd(a, b):
    return tuple(x + y for x, y in zip(a, b))


def op_mul(a, b):
    """(Ra,ta)(Rb,tb) = (Ra Rb, Ra tb + ta); time-reversal signs multiply."""
    return (mmul(a[0], b[0]), red(vadd(mvec(a[0], b[1]), a[1])), a[2] * b[2])


def op(R, t, tr=1):
    return (R, red(t), tr)


def cctbx_op(rt):
    R = tuple(tuple(Fr(rt.r().num()[3 * i + j], rt.r().den()) for j in range(3)) for i in range(3))
    t = tuple(Fr(rt.t().num()[i], rt.t().den()) for i in range(3))
    return op(R, t)


def transform(o, M, Minv):
    """W' = M^-1 W M for the basis change (new axes) = (old axes) M."""
    R = mmul(Minv, mmul(o[0], M))
    t = mvec(Minv, o[1])
    return op(R, t, o[2])


CENTRING = {
    'P': [], 'A': [(0, Fr(1, 2), Fr(1, 2))], 'B': [(Fr(1, 2), 0, Fr(1, 2))],
    'C': [(Fr(1, 2), Fr(1, 2), 0)], 'I': [(Fr(1, 2), Fr(1, 2), Fr(1, 2))],
    'F': [(0, Fr(1, 2), Fr(1, 2)), (Fr(1, 2), 0, Fr(1, 2)), (Fr(1, 2), Fr(1, 2), 0)],
    'R': [(Fr(2, 3), Fr(1, 3), Fr(1, 3)), (Fr(1, 3), Fr(2, 3), Fr(2, 3))],
}


def centring_vectors(letter, setting):
    """The centring the loader adds for a lattice letter and header setting."""
    if letter == 'R' and setting not in (1, 7):
        return []
    return [tuple(Fr(x) for x in v) for v in CENTRING.get(letter, [])]


def expand_centring(ops, vectors):
    out = list(ops)
    for v in vectors:
        out += [(o[0], red(vadd(o[1], v)), o[2]) for o in ops]
    return out


def opset(ops):
    return frozenset(ops)


def lattice_translations(ops):
    return sorted(o[1] for o in ops if o[0] == IDENT and o[2] == 1)


def letter_of_translations(ts):
    ts = set(ts)
    for letter in 'PABCIFR':
        want = set([ZERO3] + [tuple(Fr(x) for x in v) for v in CENTRING[letter]])
        if ts == want:
            return letter
    return None


# ---------------------------------------------------------------------------
# Text forms.

def frac_text(x):
    x = Fr(x)
    return str(x.numerator) if x.denominator == 1 else '%d/%d' % (x.numerator, x.denominator)


def row_text(coeffs, t, names=('x', 'y', 'z')):
    parts = []
    for c, nm in zip(coeffs, names):
        if c == 0:
            continue
        if c == 1:
            s = nm
        elif c == -1:
            s = '-' + nm
        else:
            s = frac_text(c) + nm
        parts.append(s)
    if t != 0:
        parts.append(frac_text(t))
    if not parts:
        return '0'
    out = parts[0]
    for p in parts[1:]:
        out += p if p.startswith('-') else '+' + p
    return out


def op_text(o, with_tr=False):
    s = ','.join(row_text(o[0][i], o[1][i]) for i in range(3))
    if with_tr:
        s += ',%+d' % o[2]
    return s


def mirror_set_from_string(text, names, nrows):
    """The loader's operator reader (terms, twelfths snapping), for read-back checks."""
    text = text.lower()
    M = [[Fr(0)] * 4 for _ in range(4)]
    M[3][3] = Fr(1)
    parts = [p for p in re.split(r'[;|]+', text) if p]
    for part in parts[:2]:
        rows = [r for r in re.split(r'[ \t,\'"]+', part) if r]
        for row, rt in enumerate(rows[:nrows]):
            terms = []
            cur = 0
            for i in range(1, len(rt)):
                if rt[i] in '+-':
                    terms.append(rt[cur:i])
                    cur = i
            terms.append(rt[cur:])
            for term in terms:
                col = None
                for j, nm in enumerate(names[:3]):
                    if nm and nm in term:
                        col = j
                        break
                if col is not None:
                    m = re.match(r'[+-]?(\d+(\.\d*)?|\.\d+)', term)
                    c = Fr(m.group(0)) if m else Fr(-1 if term.startswith('-') else 1)
                    if '/' in term:
                        m2 = re.match(r'[+-]?(\d+(\.\d*)?|\.\d+)', term[term.index('/') + 1:])
                        if m2:
                            c /= Fr(m2.group(0))
                    M[row][col] = c
                else:
                    m = re.match(r'\s*([+-]?(\d+(\.\d*)?|\.\d+))(/([+-]?(\d+(\.\d*)?|\.\d+)))?', term)
                    if m:
                        v = Fr(m.group(1)) / (Fr(m.group(5)) if m.group(5) else 1)
                        for k in range(1, 12):
                            if abs(Fr(k, 12) - v) < Fr(1, 10000):
                                v = Fr(k, 12)
                                break
                        M[row][3] = v
    return M


def parse_op(text, nrows=3):
    M = mirror_set_from_string(text, ('x', 'y', 'z', 'q'), nrows)
    R = tuple(tuple(M[i][j] for j in range(3)) for i in range(3))
    return (R, tuple(M[i][3] for i in range(3)), int(M[3][3]))


# ---------------------------------------------------------------------------
# The transformation matrices of the setting contract (rows as written in the
# program's tables; columns are the new axes).

Pc = [mat(m) for m in (
    [[1, 0, 0], [0, 1, -1], [0, 1, 1]], [[1, 0, 1], [0, 1, 0], [-1, 0, 1]],
    [[1, -1, 0], [1, 1, 0], [0, 0, 1]], [[0, 1, 1], [1, 0, 1], [1, 1, 0]],
    [[-1, 1, 1], [1, -1, 1], [1, 1, -1]], [[1, 0, 1], [-1, 1, 1], [0, -1, 1]])]
Pm1 = mat([[-1, 0, 1], [0, 1, 0], [-1, 0, 0]])
Pm1_2 = mat([[0, 1, 0], [0, 0, 1], [1, 0, 0]])
Pm2 = mat([[0, -1, 0], [1, -1, 0], [0, 0, 1]])
Pm1_3 = mat([[0, 0, 1], [1, 0, 0], [0, 1, 0]])
Pm3 = mat([[1, 0, 0], [0, 0, -1], [0, 1, -1]])
Pmb = mat([[0, 0, 1], [0, -1, 0], [1, 0, 0]])
Pmc = mat([[0, 1, 0], [1, 0, 0], [0, 0, -1]])
Pma = mat([[-1, 0, 0], [0, 0, 1], [0, 1, 0]])
Pr1 = mat([[Fr(2, 3), Fr(-1, 3), Fr(-1, 3)], [Fr(1, 3), Fr(1, 3), Fr(-2, 3)], [Fr(1, 3), Fr(1, 3), Fr(1, 3)]])
Po = [mat(m) for m in (
    [[0, 1, 0], [1, 0, 0], [0, 0, -1]], [[0, 1, 0], [0, 0, 1], [1, 0, 0]],
    [[0, 0, 1], [0, 1, 0], [-1, 0, 0]], [[0, 0, 1], [1, 0, 0], [0, 1, 0]],
    [[1, 0, 0], [0, 0, 1], [0, -1, 0]])]
ORTHO_AXES = ['abc', 'ba-c', 'cab', '-cba', 'bca', 'a-cb']

assert mmul(Pc[5], Pr1) == IDENT

ORIGIN_CHOICE = (48, 50, 59, 68, 70, 85, 86, 88, 125, 126, 129, 130, 133, 134, 137, 138, 141,
                 142, 201, 203, 222, 224, 227, 228)
RHOMBOHEDRAL = (146, 148, 155, 160, 161, 166, 167)
MONO_3 = (3, 4, 6, 10, 11)
MONO_18 = (5, 7, 8, 9, 12, 13, 14, 15)
E_GROUPS = (39, 41, 64, 67, 68)
# Older symbols of the e groups, positions 1, 2, ... (the program's own table).
OLD_E = {
    39: ["A b m 2", "B m a 2", "B 2 c m", "C 2 m b", "C m 2 a", "A c 2 m"],
    41: ["A b a 2", "B b a 2", "B 2 c b", "C 2 c b", "C c 2 a", "A c 2 a"],
    64: ["C m c a", "C c m b", "A b m a", "A c a m", "B b c m", "B m a b"],
    67: ["C m m a", "C m m b", "A b m m", "A c m m", "B m c m", "B m a m"],
    68: ["C c c a", "C c c a", "C c c b", "C c c b", "A b a a", "A b a a", "A c a a", "A c a a",
         "B b c b", "B b c b", "B b a b", "B b a b"],
}


def monoclinic_matrix(s):
    q = s - 1
    h, g = q // 9, q % 9
    M = IDENT
    if 1 <= g <= 2:
        for _ in range(g):
            M = mmul(M, Pm1)
    elif 3 <= g <= 5:
        M = mmul(M, Pm1_2)
        for _ in range(g - 3):
            M = mmul(M, Pm2)
    elif g >= 6:
        M = mmul(M, Pm1_3)
        for _ in range(g - 6):
            M = mmul(M, Pm3)
    if h == 1:
        M = mmul(M, Pmb if g <= 2 else (Pmc if g <= 5 else Pma))
    return M


# ---------------------------------------------------------------------------
# cctbx access.

def tabulated_symbols():
    """All cctbx settings: (number, qualifier, extension, hm, hall)."""
    out = []
    for sym in sgtbx.space_group_symbol_iterator():
        ext = sym.extension()
        ext = '' if ext == '\x00' else ext
        out.append((sym.number(), sym.qualifier(), ext, sym.hermann_mauguin(), sym.hall()))
    return out


def group_ops(sg):
    return [cctbx_op(o) for o in sg.all_ops()]


_HALL_OPS = {}


def hall_ops(hall):
    """The operators of a Hall symbol's group (cached: settings are matched
    against the same tabulated groups many times)."""
    if hall not in _HALL_OPS:
        _HALL_OPS[hall] = group_ops(sgtbx.space_group(hall))
    return _HALL_OPS[hall]


def reference_symbol(n, origin):
    for num, qual, ext, hm, hall in TABLE:
        if num != n:
            continue
        if n in RHOMBOHEDRAL:
            if ext == 'H':
                return hall
        elif n in ORIGIN_CHOICE:
            if ext == str(origin):
                return hall
        elif qual in ('', 'b1', 'b'):
            return hall
    raise SystemExit('no reference setting for group %d' % n)


def short_name(n, hm):
    parts = hm.split()
    if 3 <= n <= 15:
        parts = [parts[0]] + [p for p in parts[1:] if p != '1']
    name = ' '.join(parts)
    return name


def e_symbol(n, old):
    """Current symbol of an e group: the glide at the centred face's normal is e."""
    parts = old.split()
    idx = {'A': 1, 'B': 2, 'C': 3}[parts[0]]
    parts[idx] = 'e'
    return ' '.join(parts)


def compact(name):
    return ''.join(name.split())


def spell(sym):
    """The loader's spelling of a compact orthorhombic symbol."""
    axes = []
    i = 1
    for _ in range(3):
        a = sym[i:i + 1]
        if sym[i + 1:i + 2] == '1':
            a += '1'
            i += 1
        i += 1
        axes.append(a)
    return '%c %s %s %s' % (sym[0], axes[0], axes[1], axes[2])


# ---------------------------------------------------------------------------
# Settings.

class Setting:
    def __init__(self, n, pos, name, hall, desc, ops, sgi, derived=False):
        self.n, self.pos, self.name, self.hall, self.desc = n, pos, name, hall, desc
        self.ops = ops            # every operator, centring included
        self.sgi = sgi            # cctbx space_group_info of this setting
        self.derived = derived    # made by the loader (orthorhombic permutations)
        self.wyckoff = []         # (multiplicity, letter, site symmetry, representative)


def sg_from_hall(hall):
    return sgtbx.space_group_info(group=sgtbx.space_group(hall))


def find_tabulated(n, ops, prefer=None):
    """The cctbx setting of group n whose operators are exactly ops:
    (symbol, Hall symbol, extension, space_group_info). Several symbols can
    name one group (C c c a and C c c b); the one of the setting's own axes,
    prefer = (qualifier, extension), comes first."""
    target = opset(ops)
    rows = sorted(TABLE, key=lambda r: 0 if prefer and (r[1], r[2]) == prefer else 1)
    for num, qual, ext, hm, hall in rows:
        if num == n and opset(hall_ops(hall)) == target:
            return hm, hall, ext, sg_from_hall(hall)
    return None


def find_tabulated_shifted(n, ops, prefer=None):
    """As find_tabulated, allowing an origin shift of the tabulated setting
    (a permuted setting of the program keeps the reference origin, where the
    International Tables may move it, as for P 2 2 21 in ba-c)."""
    found = find_tabulated(n, ops, prefer)
    if found:
        return found
    target = opset(ops)
    eighths = [Fr(k, 8) for k in range(8)]
    rows = sorted(TABLE, key=lambda r: 0 if prefer and (r[1], r[2]) == prefer else 1)
    for num, qual, ext, hm, hall in rows:
        if num != n or (prefer and ext != prefer[1]):
            continue
        base = hall_ops(hall)
        if opset((o[0], ZERO3, 1) for o in base) != opset((o[0], ZERO3, 1) for o in ops):
            continue
        for sx in eighths:
            for sy in eighths:
                for sz in eighths:
                    sh = (sx, sy, sz)
                    # x' = x - sh: W' = (R, t + R sh - sh)
                    moved = opset(op(o[0], vadd(o[1], vadd(mvec(o[0], sh), tuple(-v for v in sh)))) for o in base)
                    if moved == target:
                        cb = sgtbx.change_of_basis_op('x-%s,y-%s,z-%s' % tuple(frac_text(v) for v in sh))
                        sgi = sg_from_hall(hall).change_basis(cb)
                        assert opset(group_ops(sgi.group())) == target
                        return hm, hall + ' (origin shifted by %s,%s,%s)' % tuple(frac_text(v) for v in sh), ext, sgi
    return None


def primitive_block(sg):
    """(centro flag, listed operators) for the primitive block of a cctbx group."""
    smx = [cctbx_op(o) for o in sg.smx()]
    assert smx[0] == op(IDENT, ZERO3), 'identity not first'
    if sg.is_origin_centric():
        return 1, smx
    if sg.is_centric():
        # Inversion off the origin: every operator is listed, each followed
        # by its product with that inversion.
        inv = None
        for o in group_ops(sg):
            if o[0] == mat([[-1, 0, 0], [0, -1, 0], [0, 0, -1]]):
                inv = o
                break
        listed = []
        for o in smx:
            listed += [o, op_mul(inv, o)]
        return 0, listed
    return 0, smx


def build_settings():
    settings = {}
    for n in range(1, 231):
        lst = []
        if n in (1, 2):
            ref = sg_from_hall('P 1' if n == 1 else '-P 1')
            base = group_ops(ref.group())
            letters = 'PABCIFR'
            for pos in range(1, 8):
                M = IDENT if pos == 1 else Pc[pos - 2]
                Minv = minv(M)
                ops = transformed_lattice_ops(base, M)
                letter = letter_of_translations(lattice_translations(ops))
                assert letter == letters[pos - 1], (n, pos, letter)
                name = '%s %s' % (letter, '1' if n == 1 else '-1')
                hall = ('-' if n == 2 else ' ') + letter + ' 1'
                sgi = sg_from_hall(hall)
                assert opset(group_ops(sgi.group())) == opset(ops)
                lst.append(Setting(n, pos, name, hall, 'cell %s' % letter, ops, sgi))
        elif n in MONO_3 or n in MONO_18:
            hall = reference_symbol(n, 1)
            ref = sg_from_hall(hall)
            base = group_ops(ref.group())
            count = 3 if n in MONO_3 else 18
            for pos in range(1, count + 1):
                if n in MONO_3:
                    M = [IDENT, Pm1_2, Pm1_3][pos - 1]
                else:
                    M = monoclinic_matrix(pos)
                ops = transformed_lattice_ops(base, M)
                if n in MONO_3:
                    prefer = ('bca'[pos - 1], '')
                else:
                    q = pos - 1
                    prefer = ('bca'[(q % 9) // 3] + str(q % 3 + 1), '')
                found = find_tabulated(n, ops, prefer)
                assert found, ('monoclinic setting not tabulated', n, pos)
                hm, thall, _, sgi = found
                if n in MONO_3:
                    desc = 'unique axis %s' % 'bca'[pos - 1]
                else:
                    q = pos - 1
                    desc = 'unique axis %s, cell choice %d%s' % ('bca'[(q % 9) // 3], q % 3 + 1,
                                                                 ', second half' if q >= 9 else '')
                lst.append(Setting(n, pos, short_name(n, hm), thall, desc, ops, sgi))
        elif 16 <= n <= 74:
            norig = 2 if n in ORIGIN_CHOICE else 1
            refs = []
            for o in range(1, norig + 1):
                hall = reference_symbol(n, o)
                refs.append(sg_from_hall(hall))
            for c in range(1, 7):
                for o in range(1, norig + 1):
                    ref = refs[o - 1]
                    base = group_ops(ref.group())
                    M = IDENT if c == 1 else Po[c - 2]
                    ops = transformed_lattice_ops(base, M)
                    qual = '' if c == 1 else ORTHO_AXES[c - 1]
                    found = find_tabulated_shifted(n, ops, (qual, str(o) if norig == 2 else ''))
                    assert found, ('orthorhombic setting not tabulated', n, c, o)
                    hm, thall, ext, sgi = found
                    assert ext in ('', str(o)), (n, c, o, ext)
                    name = hm
                    if n in E_GROUPS:
                        assert hm == OLD_E[n][len(lst)], (n, hm, OLD_E[n][len(lst)])
                        name = e_symbol(n, hm)
                    desc = ORTHO_AXES[c - 1] + (', origin choice %d' % o if norig == 2 else '')
                    lst.append(Setting(n, len(lst) + 1, name, thall, desc, ops, sgi, derived=(c > 1)))
        elif n in RHOMBOHEDRAL:
            hall = reference_symbol(n, 1)
            ref = sg_from_hall(hall)
            base = group_ops(ref.group())
            for pos, M in ((1, IDENT), (2, Pr1)):
                ops = transformed_lattice_ops(base, M)
                found = find_tabulated(n, ops)
                assert found and found[2] == 'HR'[pos - 1], (n, pos, found)
                hm, thall, _, sgi = found
                lst.append(Setting(n, pos, hm, thall, ('hexagonal', 'rhombohedral')[pos - 1] + ' axes',
                                   ops, sgi))
        else:
            norig = 2 if n in ORIGIN_CHOICE else 1
            for o in range(1, norig + 1):
                hall = reference_symbol(n, o)
                sgi = sg_from_hall(hall)
                hm = [t[3] for t in TABLE if t[4] == hall][0]
                lst.append(Setting(n, o, hm, hall, 'origin choice %d' % o if norig == 2 else 'standard',
                                   group_ops(sgi.group()), sgi))
        settings[n] = lst
    return settings


def transformed_lattice_ops(base, M):
    """The group of base in the axes M, with every lattice translation of the
    new cell in [0,1)^3 (the old lattice seen in the new basis)."""
    Minv = minv(M)
    ops = set(transform(o, M, Minv) for o in base)
    # New centring: images of the old unit translations.
    trans = set()
    for u in range(-2, 3):
        for v in range(-2, 3):
            for w in range(-2, 3):
                trans.add(red(mvec(Minv, (Fr(u), Fr(v), Fr(w)))))
    out = set()
    for o in ops:
        for t in trans:
            out.add((o[0], red(vadd(o[1], t)), o[2]))
    return sorted(out)


# ---------------------------------------------------------------------------
# Wyckoff positions and site symmetries.

GENERIC = (Fr(1123, 10000), Fr(2271, 10000), Fr(3389, 10000))
# Free parameters of a special position placed beside a general orbit: no
# relation to GENERIC, so the two orbits together keep the group's symmetry.
OTHER = (Fr(1712, 10000), Fr(836, 10000), Fr(2945, 10000))


def lattice_for(n):
    a, b, c = 4.1, 5.3, 6.7
    if n <= 2:
        return [[a, 0, 0], [0.7, b, 0], [0.9, 1.1, c]]
    if n <= 15:
        be = math.radians(101.3)
        return [[a, 0, 0], [0, b, 0], [c * math.cos(be), 0, c * math.sin(be)]]
    if n <= 74:
        return [[a, 0, 0], [0, b, 0], [0, 0, c]]
    if n <= 142:
        return [[a, 0, 0], [0, a, 0], [0, 0, c]]
    if n <= 194:
        return [[a, 0, 0], [-a / 2, a * math.sqrt(3) / 2, 0], [0, 0, c]]
    return [[a, 0, 0], [0, a, 0], [0, 0, a]]


def orbit(ops, x):
    pts = set()
    for o in ops:
        pts.add(red(vadd(mvec(o[0], x), o[1])))
    return pts


SPGLIB_DB = {}


def hall_number_of(ops):
    if not SPGLIB_DB:
        for h in range(1, 531):
            d = spglib.get_symmetry_from_database(h)
            got = set()
            for R, t in zip(d['rotations'], d['translations']):
                got.add(op(tuple(tuple(Fr(int(v)) for v in r) for r in R),
                           tuple(Fr(x).limit_denominator(24) for x in t)))
            SPGLIB_DB[h] = frozenset(got)
    target = opset(ops)
    for h in range(1, 531):
        if SPGLIB_DB[h] == target:
            return h
    return None


def spglib_site_symmetries(n, ops, positions):
    """Oriented site-symmetry symbols of the reference setting, by letter."""
    hall = hall_number_of(ops)
    assert hall, ('no spglib setting for', n)
    gen = orbit(ops, GENERIC)
    out = {}
    for mult, letter, rep in positions:
        if mult == len(ops):
            out[letter] = '1'     # the general position
            continue
        x = special_point(rep, OTHER)
        pts = sorted(gen) + sorted(orbit(ops, x))
        types = [1] * len(gen) + [2] * (len(pts) - len(gen))
        cell = (lattice_for(n), [[float(v) for v in p] for p in pts], types)
        ds = spglib.get_symmetry_dataset(cell, symprec=1e-4, hall_number=hall)
        assert ds is not None and ds['number'] == n, (n, letter)
        j = types.index(2)
        out[letter] = ds['site_symmetry_symbols'][j]
    return out


def special_point(rep, params=None):
    """A point of the position rep (x,y,z text) with generic free parameters."""
    R, t, _ = parse_op(rep)
    return vadd(mvec(R, params or GENERIC), t)


ORTHO_TOKEN = re.compile(r'2/m|-1|2|m|\.')


def permute_ortho_symbol(sym, M):
    """The orthorhombic site symmetry seen in the axes M (a permutation)."""
    if sym in ('1', '-1'):
        return sym
    if sym == 'mmm':
        return sym
    toks = ORTHO_TOKEN.findall(sym)
    assert ''.join(toks) == sym and len(toks) == 3, sym
    # New axis i is old axis j where column i of M is +-e_j.
    new = []
    for i in range(3):
        j = [k for k in range(3) if M[k][i] != 0][0]
        new.append(toks[j])
    return ''.join(new)


def wyckoff_of(sgi):
    wt = sgi.wyckoff_table()
    out = []
    for i in range(wt.size()):
        p = wt.position(i)
        letter = p.letter()
        if letter == '@':
            letter = 'A'
        # The representative is a point modulo the lattice: constants in [0,1).
        R, t, _ = parse_op(str(p.special_op_simplified()).replace(' ', ''))
        out.append((p.multiplicity(), letter, op_text((R, red(t), 1))))
    return out   # general position first, 'a' last (cctbx order)


# Origin shifts s of the groups with two origin choices: a point at x in
# origin choice 2 lies at x - s in origin choice 1 (the program's cell
# transformations use the same table).
ORIGIN_SHIFT = {}
for _groups, _s in (((48,), (Fr(1, 4),) * 3), ((50, 59), (Fr(1, 4), Fr(1, 4), 0)), ((68,), (0, Fr(1, 4), Fr(1, 4))),
                    ((70,), (Fr(-1, 8),) * 3), ((85, 129, 130), (Fr(-1, 4), Fr(1, 4), 0)),
                    ((86, 126), (Fr(-1, 4),) * 3), ((88,), (0, Fr(-1, 4), Fr(-1, 8))),
                    ((125,), (Fr(-1, 4), Fr(-1, 4), 0)), ((133, 134, 137, 138), (Fr(-1, 4), Fr(1, 4), Fr(-1, 4))),
                    ((141, 142), (0, Fr(1, 4), Fr(-1, 8))), ((201, 222, 224), (Fr(-1, 4),) * 3),
                    ((203, 227), (Fr(-1, 8),) * 3), ((228,), (Fr(-3, 8),) * 3)):
    for _n in _groups:
        ORIGIN_SHIFT[_n] = tuple(Fr(v) for v in _s)


def setting_transform(n, pos):
    """(M, t) of setting pos of group n: x_1 = M x + t takes coordinates x of
    the setting to those of setting 1 (origin choice 1 where there are two),
    as the program's cell transformations compute it."""
    M, origin = IDENT, 0
    if n in (1, 2):
        if 2 <= pos <= 7:
            M = Pc[pos - 2]
    elif n in MONO_3:
        M = [IDENT, Pm1_2, Pm1_3][pos - 1]
    elif n in MONO_18:
        M = monoclinic_matrix(pos)
    elif 16 <= n <= 74:
        if n in ORIGIN_CHOICE:
            origin, pos = (pos - 1) % 2, (pos - 1) // 2 + 1
        if pos >= 2:
            M = Po[pos - 2]
    elif 75 <= n <= 142 or n >= 195:
        origin = (pos - 1) % 2
    elif n in RHOMBOHEDRAL and pos >= 2:
        M = Pr1
    t = tuple(-v for v in ORIGIN_SHIFT[n]) if origin else ZERO3
    return M, t


def between_settings(n, frm, to):
    """(M, t) with x_to = M x_frm + t."""
    Mf, tf = setting_transform(n, frm)
    Mt, tt = setting_transform(n, to)
    Mti = minv(Mt)
    return mmul(Mti, Mf), mvec(Mti, vadd(tf, tuple(-v for v in tt)))


def on_position(ops, x, rep):
    """Whether the point x lies on the Wyckoff position of representative rep:
    some image of x is left in place by the position's projection."""
    R, t, _ = parse_op(rep)
    for o in ops:
        y = red(vadd(mvec(o[0], x), o[1]))
        if red(vadd(mvec(R, y), t)) == y:
            return True
    return False


def reference_index(n, lst):
    """The setting that is cctbx's reference setting of group n, whose Wyckoff
    table is that of the International Tables."""
    want = opset(group_ops(sgtbx.space_group_info(number=n).group()))
    for i, s in enumerate(lst):
        if opset(s.ops) == want:
            return i
    raise SystemExit('group %d: no setting is the reference setting' % n)


def letters_by_transformation(n, lst, r, s, positions, ref_positions):
    """The positions of setting s lettered as the points they hold.

    A Wyckoff letter names a set of points, and a change of setting carries the
    set and its letter with it: the International Tables letter both origin
    choices and the monoclinic cell choices that way. cctbx letters a setting
    through its own change of basis to the reference setting, which can differ
    from the setting's transformation by a normaliser element and so swap
    letters (P 21/n, I 41/a m d origin choice 1). Each position of s takes the
    letter of the reference position that the setting's transformation maps
    its points onto; the list keeps the reference order."""
    M, t = between_settings(n, s.pos, lst[r].pos)
    ratio = Fr(positions[0][0], ref_positions[0][0])
    ref_ops = lst[r].ops
    by_letter = {}
    for m, _, rep in positions:
        x = red(vadd(mvec(M, special_point(rep)), t))
        hits = [l for mr, l, rr in ref_positions if mr * ratio == m and on_position(ref_ops, x, rr)]
        assert len(hits) == 1, ('no unique reference position', n, s.pos, rep, hits)
        assert hits[0] not in by_letter, ('two positions map onto one', n, s.pos, hits[0])
        by_letter[hits[0]] = (m, hits[0], rep)
    assert len(by_letter) == len(ref_positions), (n, s.pos)
    return [by_letter[l] for _, l, _ in ref_positions]


def fill_wyckoff(settings):
    """Wyckoff positions of every setting, lettered as the points they hold
    (letters_by_transformation); the oriented site symmetries come from spglib
    for the reference settings and are carried to the others."""
    for n in range(1, 231):
        lst = settings[n]
        r = reference_index(n, lst)
        ref_positions = wyckoff_of(lst[r].sgi)
        lettered = [letters_by_transformation(n, lst, r, s, wyckoff_of(s.sgi), ref_positions) for s in lst]
        cache = {}
        for s, positions in zip(lst, lettered):
            if 16 <= n <= 74:
                axes, _, orig = s.desc.partition(',')
                if axes == 'abc':
                    cache[orig] = spglib_site_symmetries(n, s.ops, positions)
                    syms = cache[orig]
                else:
                    c = ORTHO_AXES.index(axes)
                    syms = {k: permute_ortho_symbol(v, Po[c - 1]) for k, v in cache[orig].items()}
            elif n in ORIGIN_CHOICE:
                syms = spglib_site_symmetries(n, s.ops, positions)
            else:
                # Triclinic and monoclinic symbols name no direction, and the
                # rhombohedral ones are the same on both axes systems.
                if 'ref' not in cache:
                    cache['ref'] = spglib_site_symmetries(n, lst[0].ops, lettered[0])
                syms = cache['ref']
            s.wyckoff = [(m, l, syms[l], rep) for m, l, rep in positions]


# ---------------------------------------------------------------------------
# Magnetic groups.

MAGDB = '/usr/lib/python3/dist-packages/pymatgen/symmetry/symm_data_magnetic.sqlite'


def magnetic_groups():
    import array
    db = sqlite3.connect(MAGDB)
    c = db.cursor()
    pointops = {}
    labels = {}
    for idx, hexa, symbol, matrix, string in c.execute('SELECT idx, hex, symbol, matrix, string FROM point_operators'):
        vals = [Fr(int(float(v))) for v in matrix.split(',')]
        pointops[(idx, hexa)] = tuple(tuple(vals[3 * i + j] for j in range(3)) for i in range(3))
        labels[(idx, hexa)] = symbol
    # The point operations of the non-hexagonal (0) and hexagonal (1) groups,
    # (label, rotation) in the database's order.
    points = {h: [(labels[k], pointops[k]) for k in sorted(k for k in pointops if k[1] == h)] for h in (0, 1)}
    for h in (0, 1):
        assert len(set(lab for lab, _ in points[h])) == len(points[h]) == (48, 24)[h]
    rows = c.execute('SELECT magtype, BNS1, BNS2, BNS_label, OG1, OG2, OG3, OG_label, OG_BNS_transform,'
                     ' BNS_symops, BNS_lattice, BNS_Wyckoff FROM space_groups').fetchall()
    credit = c.execute('SELECT credit FROM credit').fetchone()[0]
    groups = []
    for (mt, b1, b2, blab, og1, og2, og3, oglab, tr, symops, lat, wy) in rows:
        hexa = 1 if 143 <= b1 <= 194 else 0
        sb = array.array('b', symops)
        ops = []
        oplabels = []
        for i in range(0, len(sb), 6):
            r = sb[i:i + 6]
            ops.append(op(pointops[(r[0] - 1, hexa)], (Fr(r[1], r[4]), Fr(r[2], r[4]), Fr(r[3], r[4])), r[5]))
            oplabels.append(labels[(r[0] - 1, hexa)])
        lb = array.array('b', lat)
        lattice = [red((Fr(lb[i], lb[i + 3]), Fr(lb[i + 1], lb[i + 3]), Fr(lb[i + 2], lb[i + 3])))
                   for i in range(0, len(lb), 4)]
        wb = array.array('b', wy)
        wyck = []
        o = 0
        num = wb[0]
        k = 1
        while len(wyck) < num:
            m = wb[1 + o]
            mult = wb[2 + o] * m
            idx = num - k
            letter = chr(97 + idx) if idx <= 25 else 'A'
            s = wb[3 + o:3 + o + 22]
            t = (Fr(s[0], s[3]), Fr(s[1], s[3]), Fr(s[2], s[3]))
            R = tuple(tuple(Fr(s[4 + i + 3 * j]) for j in range(3)) for i in range(3))
            wyck.append((mult, letter, R, t))
            k += 1
            o += m * 22 + 2
        transform_text = None
        if tr:
            tb = array.array('b', tr)
            # Columns of P are the BNS axes in terms of the OG axes.
            P = [[Fr(tb[0]), Fr(tb[3]), Fr(tb[6])], [Fr(tb[1]), Fr(tb[4]), Fr(tb[7])],
                 [Fr(tb[2]), Fr(tb[5]), Fr(tb[8])]]
            P = [list(r) for r in zip(*P)]   # as pymatgen: transposed
            p = (Fr(tb[9], tb[12]), Fr(tb[10], tb[12]), Fr(tb[11], tb[12]))
            axes = [row_text([P[i][j] for i in range(3)], 0, ('a', 'b', 'c')) for j in range(3)]
            transform_text = (','.join(axes) + ';' + ','.join(frac_text(v) for v in p), P, p)
        groups.append(dict(type=mt, bns=(b1, b2), label=blab, og='%d.%d.%d' % (og1, og2, og3), oglabel=oglab,
                           ops=ops, oplabels=oplabels, lattice=lattice, wyckoff=wyck, transform=transform_text))
    groups.sort(key=lambda g: g['bns'])
    return groups, credit, points


def rotation_kind(R):
    """(order, proper) of a crystallographic rotation matrix."""
    det = mdet(R)
    tr = sum(R[i][i] for i in range(3))
    proper_tr = tr if det == 1 else -tr
    order = {3: 1, -1: 2, 0: 3, 1: 4, 2: 6}[int(proper_tr)]
    return order, det == 1


def axis_of(R):
    """Direction of the rotation axis of R (of -R for improper)."""
    A = np.array([[float(v) for v in r] for r in R])
    if np.linalg.det(A) < 0:
        A = -A
    w, v = np.linalg.eig(A)
    k = int(np.argmin(abs(w - 1)))
    d = np.real(v[:, k])
    return d / np.linalg.norm(d)


def direction_sets(n):
    """Symmetry directions (lattice basis) of the lattice system, in symbol order."""
    if n <= 2:
        return []
    if n <= 15:
        return None        # monoclinic: handled by its unique axis
    if n <= 74:
        return [[(1, 0, 0)], [(0, 1, 0)], [(0, 0, 1)]]
    if n <= 142:
        return [[(0, 0, 1)], [(1, 0, 0), (0, 1, 0)], [(1, -1, 0), (1, 1, 0)]]
    if n <= 194:
        if n in RHOMBOHEDRAL:
            return [[(0, 0, 1)], [(1, 0, 0), (0, 1, 0), (-1, -1, 0)]]
        return [[(0, 0, 1)], [(1, 0, 0), (0, 1, 0), (-1, -1, 0)], [(1, -1, 0), (1, 2, 0), (-2, -1, 0)]]
    return [[(1, 0, 0), (0, 1, 0), (0, 0, 1)],
            [(1, 1, 1), (1, -1, -1), (-1, 1, -1), (-1, -1, 1)],
            [(1, -1, 0), (1, 1, 0), (0, 1, -1), (0, 1, 1), (-1, 0, 1), (1, 0, 1)]]


def parallel(u, v):
    u = np.array(u, float)
    v = np.array(v, float)
    return np.linalg.norm(np.cross(u / np.linalg.norm(u), v / np.linalg.norm(v))) < 1e-6


def direction_symbol(stab, d, cart):
    """Symmetry of the site along one direction: the highest axis and the
    mirror normal to it, each primed when it comes with time reversal."""
    best = None   # (order, proper, time-reversal sign)
    mirror = None
    dc = cart @ np.array(d, float)
    for R, tr in stab:
        order, proper = rotation_kind(R)
        if order == 1:
            continue
        if not parallel(cart @ axis_of(R), dc):
            continue
        if order == 2 and not proper:
            mirror = "m'" if tr < 0 else 'm'
            continue
        # The highest axis names the direction; -3 contains 3, 4 contains -4.
        key = (order, proper if order % 2 == 0 else not proper)
        if best is None or key > best[0] or (key == best[0] and tr > 0):
            best = (key, proper, tr)
    s = ''
    if best:
        s = ('' if best[1] else '-') + str(best[0][0]) + ("'" if best[2] < 0 else '')
    if mirror:
        if best and best[1] and best[0][0] % 2 == 0:
            s += '/' + mirror
        elif not best:
            s = mirror
    return s


def same_line(u, v, cart):
    return parallel(cart @ np.array(u, float), cart @ np.array(v, float))


def site_symbol(n, stab, unique=None):
    """The symbol of site_symbol_of; a site of a grey group (1' in the
    stabiliser) is named by its unprimed elements followed by 1'."""
    if any(R == IDENT and tr < 0 for R, tr in stab):
        return site_symbol_of(n, [(R, tr) for R, tr in stab if tr > 0], unique) + "1'"
    return site_symbol_of(n, stab, unique)


def site_symbol_of(n, stab, unique=None):
    """Oriented site-symmetry symbol of a stabiliser [(rotation, time-reversal
    sign)]: for each set of symmetry directions of the lattice, in the order
    of the space-group symbol, one symbol per class of directions that the
    site symmetry makes equivalent, '.' for a set without symmetry; primed
    elements come with time reversal. Centrosymmetric sites with more than one
    element use the short forms (2/m written m, as in mmm and -3m)."""
    minus1 = mat([[-1, 0, 0], [0, -1, 0], [0, 0, -1]])
    nontriv = [(R, tr) for R, tr in stab if R != IDENT]
    if all(R == minus1 for R, _ in nontriv):
        if not nontriv:
            return "1'" if any(tr < 0 for R, tr in stab) else '1'
        return "-1'" if nontriv[0][1] < 0 else '-1'
    cart = np.array(lattice_for(n)).T
    sets = direction_sets(n)
    if sets is None:
        return direction_symbol(stab, unique, cart)
    parts = []
    for dirs in sets:
        classes = []
        for d in dirs:
            images = [tuple(int(v) for v in mvec(R, tuple(Fr(x) for x in d))) for R, _ in stab]
            for cl in classes:
                if any(same_line(im, cl[0], cart) for im in images):
                    break
            else:
                classes.append([d])
        syms = [direction_symbol(stab, cl[0], cart) for cl in classes]
        present = [x for x in syms if x]
        parts.append(''.join(present) if present else '.')
    centro = any(R == minus1 for R, _ in stab)
    if centro and sum(1 for p in parts if p != '.') + sum(p.count('/') for p in parts) > 2:
        parts = [re.sub(r"2('?)/m('?)", r"m\2", p) for p in parts]
        if n >= 195 and '-3' in parts[1]:
            parts[0] = re.sub(r"4('?)/m('?)", r"m\2", parts[0])
    out = ''.join(parts)
    return out


def magnetic_stabiliser(ops_all, x):
    stab = []
    for o in ops_all:
        y = red(vadd(mvec(o[0], x), o[1]))
        if y == red(x):
            stab.append((o[0], o[2]))
    return stab


def monoclinic_axis(ops):
    for o in ops:
        order, proper = rotation_kind(o[0])
        if order == 2:
            a = axis_of(o[0])
            return tuple(int(round(v)) for v in a / max(abs(a)))
    return (0, 1, 0)


def fill_magnetic_sites(groups):
    for g in groups:
        n = g['bns'][0]
        letter = g['label'][0]
        vectors = centring_vectors(letter, 1)
        assert set(g['lattice']) - {ZERO3} == set(vectors), (g['label'], g['lattice'])
        full = expand_centring(g['ops'], vectors)
        assert len(opset(full)) == len(full), g['label']
        unique = monoclinic_axis(full) if 3 <= n <= 15 else None
        sites = []
        for mult, wl, R, t in g['wyckoff']:
            x = vadd(mvec(R, GENERIC), t)
            pts = orbit(full, x)
            assert len(pts) == mult, (g['label'], wl, len(pts), mult)
            stab = magnetic_stabiliser(full, x)
            assert len(stab) * mult == len(full), (g['label'], wl)
            rep = op_text((R, red(t), 1))
            sites.append((mult, wl, rep, site_symbol(n, stab, unique)))
        g['sites'] = sites


# ---------------------------------------------------------------------------
# Writers.

def header(n, pos, flag, k, name):
    return '%3d%3d%3d%3d%3d%s' % (n, pos, 0, flag, k, name)


def write_spgro(settings):
    lines = []
    for n in range(16, 75):
        lst = settings[n]
        norig = 2 if n in ORIGIN_CHOICE else 1
        syms = [compact(lst[c * norig].name) for c in range(6)]
        for s in syms:
            assert len(s) <= 9
        lines.append('%d %s' % (n, ' '.join(syms)))
    return lines


def write_spgra(settings):
    lines = []
    for n in range(1, 231):
        for s in settings[n]:
            if s.derived:
                continue
            flag, listed = primitive_block(s.sgi.group())
            name = s.name
            parts = name.split()
            assert 1 <= len(parts) <= 4 and all(len(p) <= 5 for p in parts), name
            lines.append(header(n, s.pos, flag, len(listed), name))
            lines.append('# %s; Hall symbol %s' % (s.desc, s.hall.strip()))
            lines += [op_text(o) for o in listed]
    return lines


def write_wyckoff(settings):
    lines = []
    for n in range(1, 231):
        for s in settings[n]:
            if not s.wyckoff:
                continue
            lines.append(header(n, s.pos, 0, len(s.wyckoff), s.name))
            for m, l, sym, rep in s.wyckoff:
                assert len(sym) <= 9, sym
                lines.append('%d\t%s\t%s' % (m, l, sym))
                lines.append('(%s)' % rep)
            lines.append('')
    return lines


def write_mspgr(groups):
    """mspgr.dat exactly as korvane-mspgr writes it from the two tables of
    write_magnetic_sources."""
    lines = []
    max_sym = 0
    for g in groups:
        assert len(g['label']) <= 15 and len(g['og']) <= 14 and len(g['oglabel']) <= 14, g['label']
        lines.append('BNS: %d.%d %s\tOG: %s %s' % (g['bns'][0], g['bns'][1], g['label'], g['og'], g['oglabel']))
        if g['transform']:
            lines.append('OG->BNS: ' + g['transform'][0])
        toks = [op_text(o, True) for o in g['ops']]
        assert toks
        cur = 'Operators: '
        for k, t in enumerate(toks, 1):
            cur += t
            if k % 4 == 0:
                lines.append(cur)
                cur = '\t'
            else:
                cur += '; '
        if len(toks) % 4:
            lines.append(cur)
        for mult, wl, rep, sym in g['sites']:
            assert len(rep) <= 23 and len(sym) <= 14, (rep, sym)
            lines.append('%d%s %s %s' % (mult, wl, rep, sym))
            max_sym = max(max_sym, len(sym))
        lines.append('')
    lines.append('max_sym = %d' % max_sym)
    return lines


def operator_token(label, o):
    """(label|translation), primed for time reversal: (2x|1/2,0,0)'."""
    return '(%s|%s)%s' % (label, ','.join(frac_text(v) for v in o[1]), "'" if o[2] < 0 else '')


def wrapped(first, tokens, width=100):
    """first followed by the tokens, continued on lines opened by a blank."""
    lines = []
    cur = first
    for t in tokens:
        if len(cur) + len(t) + 1 > width and cur.strip():
            lines.append(cur)
            cur = ''
        cur += ' ' + t
    lines.append(cur)
    return lines


def write_magnetic_sources(groups, points, credit):
    """The two inputs of korvane-mspgr: magnetic_table_bns.txt (the point
    operations, then per group its title, the OG-BNS transformation, the
    operators as (label|translation) tokens and the Wyckoff positions) and
    wp_mag_site_symmetries.txt (per group the site symmetry of each position,
    in the same order)."""
    credit_lines = [x for x in credit.splitlines() if x.strip()]
    table = ['Magnetic space groups in the BNS setting, written by tools/make_spacegroup_tables.py',
             'from the magnetic space-group data shipped with pymatgen:'] + credit_lines + [
             '', 'Point operations: the label, then from the tenth character the rotation.', '',
             'Non-hexagonal groups:']
    table += ['%-9s%s' % (lab, op_text((R, ZERO3, 1))) for lab, R in points[0]]
    table.append('Hexagonal groups:')
    table += ['%-9s%s' % (lab, op_text((R, ZERO3, 1))) for lab, R in points[1]]
    sites = ['Site symmetries of the Wyckoff positions of the magnetic space groups (BNS setting),',
             'computed by tools/make_spacegroup_tables.py from the stabiliser of each position.']
    for g in groups:
        title = '%d.%d %s' % (g['bns'][0], g['bns'][1], g['label'])
        table += ['', 'BNS: %s OG: %s %s' % (title, g['og'], g['oglabel'])]
        if g['transform']:
            table.append('OG-BNS transformation: (%s)' % g['transform'][0])
        table += wrapped('Operators (BNS):', [operator_token(lab, o) for lab, o in zip(g['oplabels'], g['ops'])])
        table.append('Wyckoff positions (BNS):')
        centring = sorted(t for t in g['lattice'] if t != ZERO3)
        if centring:
            table.append(' '.join('(%s)+' % ','.join(frac_text(v) for v in t) for t in [ZERO3] + centring))
        sites += ['', 'Magnetic Space Group: ' + title, 'Site-symmetry groups of the Wyckoff positions:']
        for mult, wl, rep, sym in g['sites']:
            table.append('%d%s (%s)' % (mult, wl, rep))
            sites.append('%d%s %s %s' % (mult, wl, rep, sym))
    assert all(len(x) < 150 for x in table + sites)
    return table, sites


# ---------------------------------------------------------------------------
# Read-back: the loader's rules, then the cross-checks against the sources.

def read_back(spgro, spgra, wyck, mspgr):
    """Returns {n: [setting dict]} as the loader builds it."""
    table = {n: [] for n in range(1, 231)}
    spelled = {}
    for j, line in enumerate(spgro[:59]):
        assert len(line) < 80
        f = line.split()
        assert len(f) == 7
        spelled[16 + j] = [spell(s) for s in f[1:]]
    i = 0
    while i < len(spgra):
        h = spgra[i]
        assert len(h) < 80, h
        n, s, _, flag, k = (int(h[c:c + 3]) for c in range(0, 15, 3))
        name = ' '.join(h[15:].split())
        ops = []
        for line in spgra[i + 2:i + 2 + k]:
            assert len(line) < 80
            o = parse_op(line)
            ops.append(o)
            if flag:
                ops.append((tuple(tuple(-v for v in r) for r in o[0]), tuple(-v for v in o[1]), 1))
        ops = [op(R, t, tr) for R, t, tr in ops]
        ops = expand_centring(ops, centring_vectors(name[0], s))
        table[n].append(dict(name=name, ops=ops, flag=flag, listed=k, wyckoff=[], hs=s))
        i += 2 + k
    for n in range(16, 75):
        norig = 2 if n in ORIGIN_CHOICE else 1
        assert len(table[n]) == norig
        for c in range(2, 7):
            P = Po[c - 2]
            Pt = minv(P)
            for k in range(norig):
                src = table[n][k]
                ops = [transform(o, P, Pt) for o in src['ops']]
                table[n].append(dict(name=spelled[n][c - 1], ops=ops, flag=src['flag'], listed=src['listed'],
                                     wyckoff=[], hs=0))
    i = 0
    while i < len(wyck):
        h = wyck[i]
        assert len(h) < 80
        n, s = int(h[0:3]), int(h[3:6])
        i += 1
        entries = table[n][s - 1]['wyckoff']
        while i < len(wyck) and len(wyck[i]) > 1:
            f = wyck[i].split('\t')
            assert len(wyck[i]) < 80 and len(wyck[i + 1]) < 80
            rep = re.split(r'[() \t]+', wyck[i + 1].strip())[0] if wyck[i + 1].strip('( )') else ''
            rep = [t for t in re.split(r'[() \t]+', wyck[i + 1]) if t][0]
            entries.append((int(f[0]), f[1], f[2][:9], rep))
            i += 2
        i += 1
    mags = []
    i = 0
    while i < len(mspgr):
        line = mspgr[i]
        assert len(line) < 120, line
        if 'BNS: ' not in line:
            i += 1
            continue
        t = line.split()
        nn, ser = (int(v) for v in t[1].split('.'))
        rec = dict(n=nn, serial=ser, name=t[2], og=t[4] + ' ' + t[5], ops=[], wyckoff=[], transform=None)
        i += 1
        if 'OG->BNS:' in mspgr[i]:
            rec['transform'] = mirror_set_from_string(mspgr[i].split(':', 1)[1], ('a', 'b', 'c', 'q'), 3)
            i += 1
        if 'Operators' in mspgr[i]:
            toks = [x for x in re.split(r'[; ]+', mspgr[i].split(':', 1)[1]) if x]
            i += 1
            while mspgr[i].startswith('\t'):
                toks += [x for x in re.split(r'[\t; ]+', mspgr[i]) if x]
                i += 1
            rec['ops'] = [op(*parse_op(x, 4)) for x in toks]
        while True:
            m = re.match(r'(\d+)(\S) (\S+) (\S+)', mspgr[i])
            assert m, mspgr[i]
            rec['wyckoff'].append((int(m.group(1)), m.group(2), m.group(3), m.group(4)))
            i += 1
            if not mspgr[i][:1].isdigit():
                break
        i += 1
        rec['ops'] = expand_centring(rec['ops'], centring_vectors(rec['name'][0], 1))
        mags.append(rec)
    return table, mags


def int_form(o):
    """An operator as integers: rotation, translation in 24ths, sign."""
    R = tuple(int(v) for r in o[0] for v in r)
    assert all(Fr(v) == int(v) for r in o[0] for v in r)
    t = tuple(int(v * 24) % 24 for v in o[1])
    assert all(v * 24 == int(v * 24) for v in o[1])
    return R, t, o[2]


def is_closed(ops):
    """Closed under multiplication modulo lattice translations."""
    ints = [int_form(o) for o in ops]
    S = set(ints)
    for Ra, ta, sa in ints:
        for Rb, tb, sb in ints:
            R = tuple(sum(Ra[3 * i + k] * Rb[3 * k + j] for k in range(3)) for i in range(3) for j in range(3))
            t = tuple((sum(Ra[3 * i + k] * tb[k] for k in range(3)) + ta[i]) % 24 for i in range(3))
            if (R, t, sa * sb) not in S:
                return False
    return True


def cross_check(settings, table, mags, groups):
    minus1 = mat([[-1, 0, 0], [0, -1, 0], [0, 0, -1]])
    for n in range(1, 231):
        lst = settings[n]
        got = table[n]
        assert len(got) == len(lst), (n, len(got), len(lst))
        for s, g in zip(lst, got):
            ref = opset(group_ops(s.sgi.group()))
            assert len(g['ops']) == len(ref) == s.sgi.group().order_z(), (n, s.pos)
            assert opset(g['ops']) == ref, ('operators differ from cctbx', n, s.pos)
            assert g['ops'][0] == op(IDENT, ZERO3)
            assert is_closed(g['ops']), (n, s.pos)
            S = opset(g['ops'])
            assert g['name'] == s.name, (n, s.pos, g['name'], s.name)
            centro = op(minus1, ZERO3) in S
            assert bool(g['flag']) == centro, (n, s.pos)
            # Wyckoff positions: the orbits of cctbx's table, orbit sizes.
            want = wyckoff_of(s.sgi)
            assert sorted(m for m, _, _, _ in g['wyckoff']) == sorted(m for m, _, _ in want), (n, s.pos)
            for m, l, sym, rep in g['wyckoff']:
                assert len(orbit(g['ops'], special_point(rep))) == m, (n, s.pos, l)
                assert any(on_position(g['ops'], special_point(rep), w[2]) for w in want if w[0] == m), (n, s.pos, l)
                check_site_orientation(n, g['ops'], rep, sym)
        # Letters follow the points: the reference position of each letter,
        # carried into every setting, lies on that setting's position of the
        # same letter.
        r = reference_index(n, lst)
        ref_ops = got[r]['ops']
        for s, g in zip(lst, got):
            M, t = between_settings(n, lst[r].pos, s.pos)
            mine = {l: rep for _, l, _, rep in g['wyckoff']}
            for m, l, _, rep in got[r]['wyckoff']:
                x = red(vadd(mvec(M, special_point(rep)), t))
                assert on_position(g['ops'], x, mine[l]), ('letter does not follow its points', n, s.pos, l)
    # Patterson names resolve within their group.
    names = {(n, g['name']) for n in table for g in table[n]}
    for n in range(1, 231):
        for g in table[n]:
            pn = patterson_name(n, g['name'])
            lau = patterson_number(n)
            assert any(nn == lau_n and nm == pn for (nn, nm) in names for lau_n in lau), (n, g['name'], pn)
    # Magnetic groups: everything as the database gives it.
    assert len(mags) == len(groups) == 1651
    for rec, g in zip(mags, groups):
        assert (rec['n'], rec['serial']) == g['bns'] and rec['name'] == g['label']
        full = expand_centring(g['ops'], centring_vectors(g['label'][0], 1))
        assert opset(rec['ops']) == opset(full) and len(rec['ops']) == len(full)
        assert is_closed(full), g['label']
        assert [(m, l) for m, l, _, _ in rec['wyckoff']] == [(m, l) for m, l, _, _ in g['wyckoff']]
        for (m, l, rep, _), (_, _, R, t) in zip(rec['wyckoff'], g['wyckoff']):
            R2, t2, _ = parse_op(rep)
            assert R2 == R and red(t2) == red(t), (g['label'], l)
        if g['transform']:
            P, p = g['transform'][1], g['transform'][2]
            M = rec['transform']
            for i in range(3):
                for j in range(3):
                    assert M[j][i] == P[i][j], g['label']
                assert M[i][3] == p[i], g['label']


def check_site_orientation(n, ops, rep, sym):
    """An orthorhombic site symmetry names, axis by axis, the twofold axis and
    the mirror that the stabiliser of the position holds."""
    if not 16 <= n <= 74 or sym in ('1', '-1'):
        return
    toks = ORTHO_TOKEN.findall(sym)
    assert ''.join(toks) == sym and len(toks) == 3, sym
    x = special_point(rep)
    stab = [o[0] for o in ops if red(vadd(mvec(o[0], x), o[1])) == red(x)]
    for i in range(3):
        two = mat([[1 if r == c == i else (-1 if r == c else 0) for c in range(3)] for r in range(3)])
        mirror = tuple(tuple(-v for v in row) for row in two)
        want_two = toks[i] in ('2', '2/m') or sym == 'mmm'
        want_m = toks[i] in ('m', '2/m')
        assert (two in stab) == want_two and (mirror in stab) == want_m, (n, rep, sym, i)


def patterson_name(n, name):
    c = name[0]
    if n >= 207:
        s = 'm -3 m'
    elif n >= 195:
        s = 'm -3'
    elif n >= 177:
        s = '6/m m m'
    elif n >= 168:
        s = '6/m'
    elif n >= 149:
        s = '-3 m' if c == 'R' else ('-3 m 1' if name[-1] == '1' else '-3 1 m')
    elif n >= 143:
        s = '-3'
    elif n >= 89:
        s = '4/m m m'
    elif n >= 75:
        s = '4/m'
    elif n >= 16:
        s = 'm m m'
    elif n >= 3:
        s = '2/m'
    else:
        s = '-1'
    return '%c %s' % (c, s)


def patterson_number(n):
    """Groups that may carry the Patterson symbol of group n's Laue class."""
    for lo, hi, cands in ((207, 230, (221, 225, 229)), (195, 206, (200, 202, 204)), (177, 194, (191,)),
                          (168, 176, (175,)), (149, 167, (162, 164, 166)), (143, 148, (147, 148)),
                          (89, 142, (123, 139)), (75, 88, (83, 87)), (16, 74, (47, 65, 69, 71)),
                          (3, 15, (10, 12)), (1, 2, (2,))):
        if lo <= n <= hi:
            return cands


# ---------------------------------------------------------------------------

def main():
    global TABLE
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    outdir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, 'data')
    sourcedir = sys.argv[2] if len(sys.argv) > 2 else os.path.join(root, 'tests', 'fixtures', 'magnetic_table')
    TABLE = tabulated_symbols()
    settings = build_settings()
    fill_wyckoff(settings)
    groups, credit, points = magnetic_groups()
    fill_magnetic_sites(groups)
    spgro = write_spgro(settings)
    spgra = write_spgra(settings)
    wyck = write_wyckoff(settings)
    mspgr = write_mspgr(groups)
    magtable, magsites = write_magnetic_sources(groups, points, credit)
    table, mags = read_back(spgro, spgra, wyck, mspgr)
    cross_check(settings, table, mags, groups)
    outputs = [(outdir, name, lines) for name, lines in (('spgro.dat', spgro), ('spgra.dat', spgra),
                                                         ('wyckoff.dat', wyck), ('mspgr.dat', mspgr))]
    outputs += [(sourcedir, 'magnetic_table_bns.txt', magtable), (sourcedir, 'wp_mag_site_symmetries.txt', magsites)]
    os.makedirs(sourcedir, exist_ok=True)
    for folder, name, lines in outputs:
        with open(os.path.join(folder, name), 'w', newline='\n') as f:
            f.write('\n'.join(lines) + '\n')
    counts = [len(settings[n]) for n in range(1, 231)]
    print('settings: %d ordinary (%d in spgra.dat), %d magnetic groups' %
          (sum(counts), sum(1 for n in settings for s in settings[n] if not s.derived), len(groups)))


TABLE = None

if __name__ == '__main__':
    main()
