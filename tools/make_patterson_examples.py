#!/usr/bin/python3
"""Generates the Patterson example data sets under examples/.

  p21c-patterson/  a "mep" data set: the squared amplitudes |F|^2 (zero phases)
                   of a P2_1/c cell holding two Gaussian atoms in its asymmetric
                   unit, the Fourier coefficients of its Patterson function.
  p1-ffo/          an "ffo" data set named by an "alb" file: the squared
                   amplitudes of the two-atom P1 cell of examples/p1-two-atoms
                   (an O and a C atom); the "alb" file gives the cell, the space
                   group, the grid and the elements, from which the program takes
                   F000.
  nacl/            the "alb" file that names the NaCl data of examples/nacl
                   (NaCl.fcf, copied from the shared data with its licence).

Usage: /usr/bin/python3 tools/make_patterson_examples.py [OUTPUT_DIR]   (default: examples/)

Only numpy is needed. Everything is deterministic. Before writing, the squared
amplitudes are checked against an independent computation: the Patterson
function (the autocorrelation of the density sampled on the grid, by FFT) has
the same Fourier coefficients.
"""

import math
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_example import cell_matrices as matrices  # noqa: E402
from make_example import conditions_text, check_conditions, content_lines, mem_text, write  # noqa: E402


def cell_atoms(ops, atoms):
    """Every atom of the cell: the orbits of the asymmetric atoms (Z, s, x)."""
    out = []
    for z, s, x in atoms:
        seen = []
        for r, t in ops:
            y = (np.array(r) @ np.array(x) + np.array(t)) % 1.0
            if any(np.allclose((y - v + 0.5) % 1.0 - 0.5, 0, atol=1e-9) for v in seen):
                continue
            seen.append(y)
            out.append((z, s, y))
    return out


def structure_factor(hkl, recip, atoms):
    """F(h) = sum_j Z_j exp(-2 pi^2 s_j^2 / d^2) exp(+2 pi i h.x_j)."""
    s2 = float(np.sum((np.array(hkl) @ recip) ** 2))
    return sum(z * math.exp(-2 * math.pi ** 2 * s * s * s2) * np.exp(2j * math.pi * np.dot(hkl, x))
               for z, s, x in atoms)


def sampled_patterson_coefficients(indices, ortho, grid, atoms):
    """Independent check: the density sampled on the grid (lattice images within
    two cells), its autocorrelation P(u) = sum_x rho(x) rho(x + u) by FFT, and
    the Fourier coefficients of P with the exp(+2 pi i h.u) convention."""
    n = np.array(grid)
    fx = np.stack(np.meshgrid(*(np.arange(m) / m for m in grid), indexing="ij"), axis=-1)
    rho = np.zeros(grid)
    for z, s, x0 in atoms:
        for i in range(-2, 3):
            for j in range(-2, 3):
                for k in range(-2, 3):
                    d = (fx - x0 - np.array([i, j, k])) @ ortho.T
                    rho += z * (2 * math.pi * s * s) ** -1.5 * np.exp(-np.sum(d * d, axis=-1) / (2 * s * s))
    rho *= abs(np.linalg.det(ortho)) / rho.size          # electrons per voxel
    f = np.fft.fftn(rho)
    patterson = np.real(np.fft.ifftn(f * np.conj(f)))   # sum_x rho(x) rho(x + u)
    assert patterson.min() > -1e-9
    pf = np.fft.ifftn(patterson) * patterson.size       # exp(+2 pi i h.u)
    return patterson.sum(), [pf[h % n[0], k % n[1], l % n[2]] for h, k, l in indices]


def unique_indices(ops, recip, stol_max, absent=None):
    """One representative (the largest tuple) of every orbit under the rotations
    and Friedel's law with sin(theta)/lambda <= stol_max, absences left out."""
    out = []
    lim = 12
    for h in range(-lim, lim + 1):
        for k in range(-lim, lim + 1):
            for l in range(-lim, lim + 1):
                v = (h, k, l)
                if v == (0, 0, 0):
                    continue
                stol = 0.5 * np.linalg.norm(np.array(v) @ recip)
                if stol > stol_max:
                    continue
                orbit = set()
                for r, _ in ops:
                    a = tuple(int(round(x)) for x in np.array(v) @ np.array(r))
                    orbit.add(a)
                    orbit.add(tuple(-x for x in a))
                if max(orbit) != v or (absent and absent(v)):
                    continue
                assert max(abs(x) for x in v) < lim
                out.append((stol, v))
    return [v for _, v in sorted(out)]


def check_squares(indices, squares, ortho, grid, atoms, f000):
    total, pf = sampled_patterson_coefficients(indices, ortho, grid, atoms)
    assert abs(total - f000) < 1e-6 * f000, (total, f000)
    for hkl, sq, p in zip(indices, squares, pf):
        # Aliasing of the sampled density and the cut-off of its images lie far
        # below the printed digits at these widths.
        assert abs(p.imag) < 1e-6 * f000 and abs(p.real - sq) < 1e-6 * f000, (hkl, sq, p)


# ---------------------------------------------------------------------------
# "mep": P2_1/c

P21C_CELL = (5.0, 6.0, 7.0, 90.0, 100.0, 90.0)
P21C_GRID = (24, 24, 24)
P21C_STOL_MAX = 0.35
# P 1 21/c 1: x,y,z; -x,y+1/2,-z+1/2; -x,-y,-z; x,-y+1/2,z+1/2.
P21C_OPS = [
    (((1, 0, 0), (0, 1, 0), (0, 0, 1)), (0, 0, 0)),
    (((-1, 0, 0), (0, 1, 0), (0, 0, -1)), (0, 0.5, 0.5)),
    (((-1, 0, 0), (0, -1, 0), (0, 0, -1)), (0, 0, 0)),
    (((1, 0, 0), (0, -1, 0), (0, 0, 1)), (0, 0.5, 0.5)),
]
# (Z, s in A, fractional position) of the asymmetric unit.
P21C_ATOMS = ((8.0, 0.60, (0.15, 0.20, 0.30)), (6.0, 0.65, (0.35, 0.05, 0.10)))


def p21c_absent(v):
    h, k, l = v
    return (k == 0 and l % 2 != 0) or (h == 0 and l == 0 and k % 2 != 0)


def make_p21c(root):
    ortho, recip = matrices(P21C_CELL)
    atoms = cell_atoms(P21C_OPS, P21C_ATOMS)
    assert len(atoms) == 8
    indices = unique_indices(P21C_OPS, recip, P21C_STOL_MAX, p21c_absent)
    squares = [abs(structure_factor(v, recip, atoms)) ** 2 for v in indices]
    electrons = sum(z for z, _, _ in atoms)
    f000 = electrons ** 2
    check_squares(indices, squares, ortho, P21C_GRID, atoms, f000)
    reflections = [v + (f2, 0.0, 0.03 * f2 + 1.0) for v, f2 in zip(indices, squares)]
    title = "P2_1/c two Gaussian atoms: Patterson coefficients |F|^2"
    comments = [
        "Synthetic Patterson data: P 1 21/c 1, two Gaussian atoms in the asymmetric unit (8 in the cell).",
        "Generated by tools/make_patterson_examples.py; see examples/README.md.",
        "The values are |F(h)|^2 with zero phases; sigma = 0.03 |F|^2 + 1.0; F000 = %g^2 = %g." % (electrons, f000),
        "Unique reflections allowed by P2_1/c with sin(theta)/lambda <= %.2f /A." % P21C_STOL_MAX,
    ]
    # The "mem" layout: |F|^2 as F(R), 0 as F(I), and the Patterson F000.
    text = mem_text(title, P21C_CELL, "P 1 21/c 1", 14, 1, P21C_GRID, f000, reflections, comments)
    lines = content_lines(text)
    assert int(lines[5]) == len(reflections) and len(lines) == 8 + len(reflections)
    prf = conditions_text("p21c-patterson.mep")
    check_conditions(prf, "p21c-patterson.mep")
    write(os.path.join(root, "p21c-patterson", "p21c-patterson.mep"), text)
    write(os.path.join(root, "p21c-patterson", "p21c-patterson.prf"), prf)
    return len(reflections)


# ---------------------------------------------------------------------------
# "ffo" named by an "alb" file: the P1 two-atom cell (O and C)

P1_CELL = (4.0, 4.4, 4.8, 88.0, 95.0, 92.0)
P1_GRID = (24, 24, 24)
P1_STOL_MAX = 0.5
P1_ATOMS = ((8.0, 0.40, (6 / 24, 6 / 24, 6 / 24)), (6.0, 0.45, (15 / 24, 14 / 24, 16 / 24)))
P1_OPS = [(((1, 0, 0), (0, 1, 0), (0, 0, 1)), (0, 0, 0))]


def alb_text(title, cell, number, setting, grid, elements, data_name, max_cycles, coef_e=1.0):
    """An "alb" file: title, cell, then the numbered items 0 to 11."""
    out = [
        "# %s\n" % "Generated by tools/make_patterson_examples.py; see examples/README.md.",
        "%s\n" % title,
        "%.4f %.4f %.4f %.3f %.3f %.3f\n" % tuple(cell),
        "# 0: space-group number, setting, Nx Ny Nz (0 0 0: the program suggests a grid)\n",
        "%d %d %d %d %d\n" % ((number, setting) + tuple(grid)),
        "# 1: (free)\n-\n",
        "# 2: number of elements, then one line per element: symbol, atoms in the cell\n",
        "%d\n" % len(elements),
    ]
    out += ["%s %d\n" % e for e in elements]
    out += [
        "# 3: the data set, relative to this file\n%s\n" % data_name,
        "# 4: wavelength\n0.71073\n",
        "# 5: intensities\nsquared amplitudes\n",
        "# 6: lambda\n0.001\n",
        "# 7: coefficient E (weights E / sigma^2)\n%g\n" % coef_e,
        "# 8 to 10: (free)\n-\n-\n-\n",
        "# 11: maximum number of cycles\n%d\n" % max_cycles,
    ]
    return "".join(out)


def make_p1_ffo(root):
    ortho, recip = matrices(P1_CELL)
    atoms = cell_atoms(P1_OPS, P1_ATOMS)
    indices = unique_indices(P1_OPS, recip, P1_STOL_MAX)
    squares = [abs(structure_factor(v, recip, atoms)) ** 2 for v in indices]
    electrons = sum(z for z, _, _ in atoms)
    check_squares(indices, squares, ortho, P1_GRID, atoms, electrons ** 2)
    lines = ["< P1 two Gaussian atoms (O and C): squared amplitudes |F|^2, zero phases.\n",
             "< Generated by tools/make_patterson_examples.py; see examples/README.md.\n",
             "< h k l, x1 = |F|^2, x2 = F = |F|^2 (used), x3 to x6 unused, x7 = c (used):\n",
             "< the weight is 4 E c / F, so c = F / (4 sigma^2) with sigma = 0.03 |F|^2 + 1.0.\n"]
    for v, f2 in zip(indices, squares):
        sigma = 0.03 * f2 + 1.0
        c = f2 / (4.0 * sigma * sigma)
        assert f2 > 0
        lines.append("%4d %4d %4d %12.6f %12.6f 0 0 0 0 %14.8e\n" % (v + (f2, f2, c)))
    alb = alb_text("P1 two Gaussian atoms (O, C), squared amplitudes", P1_CELL, 1, 1, P1_GRID,
                   [("O", 1), ("C", 1)], "p1-ffo.ffo", 1000)
    write(os.path.join(root, "p1-ffo", "p1-ffo.ffo"), "".join(lines))
    write(os.path.join(root, "p1-ffo", "p1-ffo.alb"), alb)
    return len(indices)


# The Patterson function of these precise 0.39 A data is too sharp for the
# MEM to fit at the measured uncertainties within thousands of ZSPA cycles
# (CONSTR 1.15 after 20000 cycles at E = 0.001); E = 0.0002 widens them about
# 70-fold, and the run converges in about 3000 cycles.
NACL_COEF_E = 0.0002
NACL_MAX_CYCLES = 5000


def make_nacl_alb(root):
    alb = alb_text("NaCl, Fm-3m, SHELXL LIST 4 data (F-squared)", (5.6411, 5.6411, 5.6411, 90, 90, 90),
                   225, 1, (0, 0, 0), [("Na", 4), ("Cl", 4)], "NaCl.fcf", NACL_MAX_CYCLES, NACL_COEF_E)
    write(os.path.join(root, "nacl", "nacl.alb"), alb)


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples")
    n1 = make_p21c(root)
    n2 = make_p1_ffo(root)
    make_nacl_alb(root)
    print("p21c-patterson: %d reflections; p1-ffo: %d reflections; nacl.alb" % (n1, n2))


if __name__ == "__main__":
    main()
