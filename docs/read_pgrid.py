#!/usr/bin/python3
"""Reads a Korvane densities file (.pgrid) with the Python standard library.

    /usr/bin/python3 docs/read_pgrid.py FILE.pgrid [x y z ...]

prints the header, the number of voxels, the largest density and where it
lies, the densities summed over the whole cell times the voxel volume (F000,
the number of electrons in the cell for X-ray data), and the density at each
fractional point x y z given (the nearest grid point). Densities are per
cubic angstrom. See docs/densities-file.md for the layout.

As a module: read_pgrid(path) returns a Pgrid; Pgrid.density_at(x, y, z)
gives the densities at a fractional point, Pgrid.voxels the stored voxels.
"""

import math
import struct
import sys


class PgridError(Exception):
    """The file is not a densities file, or it ends too early."""


class Reader:
    """Little-endian values from a bytes object, with a position."""

    def __init__(self, data):
        self.data = data
        self.pos = 0

    def take(self, fmt):
        size = struct.calcsize(fmt)
        if self.pos + size > len(self.data):
            raise PgridError('the file ends at byte %d, in the middle of a field' % len(self.data))
        values = struct.unpack_from(fmt, self.data, self.pos)
        self.pos += size
        return values

    def int32s(self, n):
        return self.take('<%di' % n)

    def float32s(self, n):
        return self.take('<%df' % n)


class Pgrid:
    """The contents of one densities file.

    title    the title text
    nsets    1 (one density channel) or 2 (positive and negative channel)
    grid     (Nx, Ny, Nz)
    nasym    the number of voxels stored (the asymmetric unit)
    cell     (a, b, c, alpha, beta, gamma), angstrom and degrees
    ops      the symmetry operators in grid units: (R, T), R a 3x3 tuple of
             rows acting on grid coordinates, T the translation in grid steps;
             empty when the file has no symmetry block (space group P1)
    voxels   one tuple ((x, y, z), densities) per stored voxel, in file order,
             densities a tuple of nsets values
    """

    def __init__(self):
        self.title = ''
        self.nsets = 1
        self.grid = (0, 0, 0)
        self.nasym = 0
        self.cell = ()
        self.ops = []
        self.voxels = []
        self._where = {}

    def cell_volume(self):
        a, b, c, al, be, ga = self.cell
        ca, cb, cg = (math.cos(math.radians(v)) for v in (al, be, ga))
        return a * b * c * math.sqrt(1 - ca * ca - cb * cb - cg * cg + 2 * ca * cb * cg)

    def voxel_volume(self):
        nx, ny, nz = self.grid
        return self.cell_volume() / (nx * ny * nz)

    def images(self, point):
        """The grid points that the operators make of one grid point."""
        if not self.ops:
            return [point]
        n = self.grid
        out = []
        for R, T in self.ops:
            out.append(tuple((R[i][0] * point[0] + R[i][1] * point[1] + R[i][2] * point[2] + T[i]) % n[i]
                             for i in range(3)))
        return out

    def densities_at_grid(self, point):
        """The densities at a grid point (integers, taken modulo the grid)."""
        point = tuple(p % g for p, g in zip(point, self.grid))
        for image in self.images(point):
            k = self._where.get(image)
            if k is not None:
                return self.voxels[k][1]
        raise PgridError('grid point %s is not covered by the stored voxels' % (point,))

    def density_at(self, x, y, z):
        """The densities at the grid point nearest to the fractional point x, y, z."""
        point = tuple(int(math.floor(f * g + 0.5)) for f, g in zip((x, y, z), self.grid))
        return self.densities_at_grid(point)

    def multiplicity(self, point):
        """How many grid points of the cell the stored voxel at point stands for."""
        return len(set(self.images(point)))

    def cell_sums(self):
        """Each channel summed over the whole cell, times the voxel volume."""
        v = self.voxel_volume()
        sums = [0.0] * self.nsets
        for point, values in self.voxels:
            m = self.multiplicity(point)
            for s in range(self.nsets):
                sums[s] += m * values[s] * v
        return sums


def read_pgrid(path):
    with open(path, 'rb') as f:
        r = Reader(f.read())
    p = Pgrid()
    version = r.int32s(4)
    if version[0] != 3:
        raise PgridError('%s: version word %d, a densities file starts with 3' % (path, version[0]))
    r.take('<%dx' % version[3])  # further header bytes announced by the fourth word
    p.title = r.take('<80s')[0].split(b'\0', 1)[0].decode('latin-1').rstrip()
    _first_count, flag, p.nsets, _dimension = r.int32s(4)
    p.grid = r.int32s(3)
    (p.nasym,) = r.int32s(1)
    p.cell = r.float32s(6)
    if p.nsets not in (1, 2) or min(p.grid) < 1 or p.nasym < 1:
        raise PgridError('%s: implausible header (sets %d, grid %s, NASYM %d)' % (path, p.nsets, p.grid, p.nasym))
    if flag == 1:
        nsym, _reserved, ncentring = r.int32s(3)
        for _ in range(nsym):
            cols = r.int32s(9)  # the rotation column by column
            R = tuple(tuple(cols[3 * j + i] for j in range(3)) for i in range(3))
            p.ops.append((R, r.int32s(3)))
        r.int32s(3 * ncentring)  # centring translations: 0 0 0, the operators hold the centred copies
    nx1, ny1 = p.grid[0] + 1, p.grid[1] + 1
    for k in range(p.nasym):
        if flag == 1:
            (index,) = r.int32s(1)
            point = (index % nx1, (index // nx1) % ny1, index // (nx1 * ny1))
        else:
            # Without symmetry every grid point is stored, x fastest.
            point = (k % p.grid[0], (k // p.grid[0]) % p.grid[1], k // (p.grid[0] * p.grid[1]))
        p.voxels.append((point, r.float32s(p.nsets)))
        p._where[point] = k
    if r.pos != len(r.data):
        raise PgridError('%s: %d bytes after the last voxel' % (path, len(r.data) - r.pos))
    return p


def main(argv):
    if len(argv) < 2 or (len(argv) - 2) % 3 != 0:
        sys.stderr.write('usage: read_pgrid.py FILE.pgrid [x y z ...]\n')
        return 2
    try:
        p = read_pgrid(argv[1])
        print('title: %s' % p.title)
        print('grid: %d %d %d' % p.grid)
        print('cell: %.5f %.5f %.5f %.5f %.5f %.5f' % p.cell)
        print('operators: %d' % max(len(p.ops), 1))
        print('density sets: %d' % p.nsets)
        print('voxels stored (NASYM): %d' % p.nasym)
        point, values = max(p.voxels, key=lambda v: v[1][0])
        print('largest density: %.9g at grid point %d %d %d' % ((values[0],) + point))
        print('F000 from the densities: %s' % ' '.join('%.6f' % s for s in p.cell_sums()))
        coords = [float(v) for v in argv[2:]]
        for i in range(0, len(coords), 3):
            x, y, z = coords[i:i + 3]
            print('density at %g %g %g: %s' % (x, y, z, ' '.join('%.9g' % v for v in p.density_at(x, y, z))))
    except (OSError, PgridError) as e:
        sys.stderr.write('%s\n' % e)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
