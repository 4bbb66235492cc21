#!/usr/bin/python3
"""Compares two records of tools/record_results.sh whose results may differ by
rounding (another BLAS, another compiler):

    /usr/bin/python3 tools/rounding_report.py DIR1 DIR2

prints for every example and algorithm the cycles of each record ("Number of
cycles" of the report), whether they are equal or within 1 %, and the largest
difference of the densities: relative to the largest density of the first
record, and relative to each voxel's own density. Files that are
byte-identical are said to be so. Exit status 0; 2 for a record that cannot
be read.
"""

import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'docs'))
from read_pgrid import PgridError, read_pgrid  # noqa: E402


def cycles(folder):
    for name in sorted(os.listdir(folder)):
        if name.endswith('.out'):
            with open(os.path.join(folder, name), encoding='latin-1') as f:
                m = re.search(r'Number of cycles = +(\d+)', f.read())
            if m:
                return int(m.group(1))
    return None


def pgrid_of(folder):
    names = [n for n in sorted(os.listdir(folder)) if n.endswith('.pgrid')]
    return os.path.join(folder, names[0]) if names else None


def same_bytes(a, b):
    with open(a, 'rb') as f, open(b, 'rb') as g:
        return f.read() == g.read()


def density_differences(a, b):
    """Largest |da - db| / max |da| and largest |da - db| / |da| over voxels and sets."""
    pa, pb = read_pgrid(a), read_pgrid(b)
    if pa.nasym != pb.nasym or pa.nsets != pb.nsets:
        raise PgridError('the two files hold different grids')
    top = max(abs(v) for _, vals in pa.voxels for v in vals) or 1.0
    of_top = own = 0.0
    for (_, va), (_, vb) in zip(pa.voxels, pb.voxels):
        for x, y in zip(va, vb):
            d = abs(x - y)
            of_top = max(of_top, d / top)
            if x != 0.0:
                own = max(own, d / abs(x))
    return of_top, own


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    first, second = argv[1], argv[2]
    print('| example | cycles | | within 1 % | densities: largest difference / largest density | / own density |')
    print('|---|---:|---:|---|---:|---:|')
    for case in sorted(os.listdir(first)):
        a, b = os.path.join(first, case), os.path.join(second, case)
        if not os.path.isdir(b):
            print('| %s | missing in %s |' % (case, second))
            continue
        ca, cb = cycles(a), cycles(b)
        within = 'equal' if ca == cb else ('yes' if ca and cb and abs(ca - cb) <= 0.01 * ca else 'no')
        ga, gb = pgrid_of(a), pgrid_of(b)
        if ga is None or gb is None:
            diff = ('no densities file', '')
        elif same_bytes(ga, gb):
            diff = ('identical', 'identical')
        else:
            try:
                of_top, own = density_differences(ga, gb)
                diff = ('%.2e' % of_top, '%.2e' % own)
            except PgridError as e:
                diff = (str(e), '')
        print('| %s | %s | %s | %s | %s | %s |' % (case, ca, cb, within, diff[0], diff[1]))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
