#!/usr/bin/python3
"""Writes the small data sets that the user documentation shows (docs/examples/):
a "mem" file with single reflections, a group of overlapping reflections and
unobserved reflections; the same data as a "fos" file; and a "mem" file with
two density channels (neutron data with a negative scattering length).
Standard library only:

    /usr/bin/python3 tools/make_doc_examples.py [output-directory]

The model is a CsCl-type structure in Pm-3m (No. 221, setting 1), a = 3 A,
with spherical Gaussian atoms rho_j(r) = Z_j (2 pi s_j^2)^-3/2 exp(-r^2/(2 s_j^2))
at 0,0,0 and 1/2,1/2,1/2, whose structure factors are exact:
F(h) = Z_1 exp(-2 pi^2 s_1^2 / d^2) + Z_2 exp(-2 pi^2 s_2^2 / d^2) (-1)^(h+k+l),
all real (the inversion centre is at the origin). No random numbers: the
script rewrites the committed files byte for byte.
"""

import math
import os
import sys

A = 3.0          # cell edge, angstrom
GRID = 24        # 0.125 A per voxel
SMAX = 0.6       # sin(theta)/lambda limit of the observed reflections, 1/A

XRAY = ((10.0, 0.35), (8.0, 0.40))      # (Z, s) of the atoms at 0,0,0 and 1/2,1/2,1/2
NEUTRON = ((5.80, 0.25), (-3.44, 0.25))  # (b in fm, s): a positive and a negative scatterer

# The reflections, h >= k >= l >= 0, one per set of equivalents.
SINGLES = [(1, 0, 0), (1, 1, 0), (1, 1, 1), (2, 0, 0), (2, 1, 0), (2, 1, 1), (2, 2, 0),
           (3, 1, 0), (3, 1, 1), (2, 2, 2)]
GROUP = [((2, 2, 1), 24), ((3, 0, 0), 6)]  # same d (h^2 + k^2 + l^2 = 9); multiplicities in m-3m
UNOBSERVED = [(3, 2, 0), (3, 2, 1)]        # beyond sin(theta)/lambda = 0.6


def inv_d2(h):
    return (h[0] ** 2 + h[1] ** 2 + h[2] ** 2) / A ** 2


def structure_factor(h, atoms):
    (z1, s1), (z2, s2) = atoms
    q = inv_d2(h)
    sign = -1 if (h[0] + h[1] + h[2]) % 2 else 1
    return z1 * math.exp(-2 * math.pi ** 2 * s1 ** 2 * q) + sign * z2 * math.exp(-2 * math.pi ** 2 * s2 ** 2 * q)


def sigma(f, floor):
    return 0.02 * abs(f) + floor


def group_value(atoms):
    """G = sqrt(sum m |F|^2 / sum m) of the overlapping reflections."""
    num = sum(m * structure_factor(h, atoms) ** 2 for h, m in GROUP)
    return math.sqrt(num / sum(m for _, m in GROUP))


def check():
    for h in SINGLES + [g for g, _ in GROUP]:
        assert math.sqrt(inv_d2(h)) / 2 <= SMAX, h
    for h in UNOBSERVED:
        assert math.sqrt(inv_d2(h)) / 2 > SMAX, h
    assert inv_d2(GROUP[0][0]) == inv_d2(GROUP[1][0])


TITLE = 'CsCl-type test structure, Gaussian atoms Z = 10 and 8, exact F'
CELL = '%.4f %.4f %.4f 90.0 90.0 90.0' % (A, A, A)


def group_lines():
    """The group count, then the one group: its size and member lines, G on the first."""
    g = group_value(XRAY)
    lines = ['1', '%d' % len(GROUP), '%4d %4d %4d %14.6f %12.6f' % (GROUP[0][0] + (g, sigma(g, 0.05)))]
    return lines + ['%4d %4d %4d' % h for h, _ in GROUP[1:]]


def unobserved_lines():
    return ['%d' % len(UNOBSERVED)] + ['%4d %4d %4d' % h for h in UNOBSERVED]


def mem_xray():
    f000 = XRAY[0][0] + XRAY[1][0]
    lines = [
        '# A "mem" data set: CsCl-type test structure, X-ray data (written by tools/make_doc_examples.py).',
        '# Comment lines start with "#"; they and blank lines may stand between any two lines.',
        '# 1. Title (one line, at most 79 characters are kept).',
        TITLE,
        '# 2. Cell: a b c (angstrom) alpha beta gamma (degrees).',
        CELL,
        '# 3. A free line, not read: here the space-group symbol.',
        'P m -3 m',
        '# 4. Space-group number, setting number, grid divisions Nx Ny Nz.',
        '221 1 %d %d %d' % (GRID, GRID, GRID),
        '# 5. F000 (electrons in the cell) and lambda (0: lambda from the conditions).',
        '%.6f 0' % f000,
        '# 6. NREF1, the number of single reflections, then one line each:',
        '#    h k l F(R) F(I) sigma [weight]   (weight: optional factor, default 1)',
        '%d' % len(SINGLES),
    ]
    for h in SINGLES:
        f = structure_factor(h, XRAY)
        lines.append('%4d %4d %4d %14.6f %14.6f %12.6f' % (h + (f, 0.0, sigma(f, 0.05))))
    lines += [
        '# 7. The number of groups of overlapping reflections, then per group its size m',
        '#    and m lines h k l; the first of them also carries G and sigma(G).',
    ]
    lines += group_lines()
    lines += ['# 8. NREF3, the number of unobserved reflections, then one line h k l each.']
    lines += unobserved_lines()
    return '\n'.join(lines) + '\n'


def fos_xray():
    f000 = XRAY[0][0] + XRAY[1][0]
    lines = [
        '# A "fos" data set: the CsCl-type test structure of cscl-type.mem (written by tools/make_doc_examples.py).',
        '# 1. Title.',
        TITLE,
        '# 2. Cell: a b c alpha beta gamma.',
        CELL,
        '# 3. A free line, not read.',
        'P m -3 m',
        '# 4. Grid divisions Nx Ny Nz, space-group number, setting number.',
        '%d %d %d 221 1' % (GRID, GRID, GRID),
        '# 5. Error model s1 s2: the relative variance of an intensity is 1/(Io E) + (s2/s1)^2.',
        '1.0 0.01',
        '# 6. F000+ F000- lambda (F000- is 0 without a negative channel).',
        '%.6f 0 0' % f000,
        '# 7. NREF1, then one line each: h k l A B T Io [weight]',
        '#    A, B: real and imaginary part of F; T: |F| observed; Io: the measured intensity (counts).',
        '%d' % len(SINGLES),
    ]
    for h in SINGLES:
        f = structure_factor(h, XRAY)
        lines.append('%4d %4d %4d %12.6f %12.6f %12.6f %12.2f' % (h + (f, 0.0, abs(f), 50.0 * f * f)))
    lines += ['# 8. Groups: the count, then per group its size and member lines (the first with G sigma(G)).']
    lines += group_lines()
    lines += ['# 9. NREF3, then h k l of each unobserved reflection.']
    lines += unobserved_lines()
    return '\n'.join(lines) + '\n'


def mem_neutron():
    fpos, fneg = NEUTRON[0][0], NEUTRON[1][0]
    lines = [
        '# A "mem" data set with two density channels: neutron data of a compound with a negative',
        '# coherent-scattering length (written by tools/make_doc_examples.py). The conditions must',
        '# say so (item 5 = 1, or the answer 1 to the question on the type of the data set).',
        'CsCl-type test structure, neutron, b = 5.80 and -3.44 fm',
        CELL,
        'P m -3 m',
        '221 1 %d %d %d' % (GRID, GRID, GRID),
        '# F000+ (sum of the positive scattering lengths in the cell), F000- (sum of the negative ones), lambda.',
        '%.6f %.6f 0' % (fpos, fneg),
        '# NREF1, then h k l F(R) F(I) sigma: F is the total of both channels.',
        '%d' % len(SINGLES + [g for g, _ in GROUP]),
    ]
    for h in SINGLES + [g for g, _ in GROUP]:
        f = structure_factor(h, NEUTRON)
        lines.append('%4d %4d %4d %14.6f %14.6f %12.6f' % (h + (f, 0.0, sigma(f, 0.02))))
    lines += ['# No groups, no unobserved reflections.', '0', '0']
    return '\n'.join(lines) + '\n'


def main(argv):
    check()
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out = argv[1] if len(argv) > 1 else os.path.join(root, 'docs', 'examples')
    os.makedirs(out, exist_ok=True)
    for name, text in (('cscl-type.mem', mem_xray()), ('cscl-type.fos', fos_xray()),
                       ('cscl-type-neutron.mem', mem_neutron())):
        with open(os.path.join(out, name), 'w', encoding='ascii') as f:
            f.write(text)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
