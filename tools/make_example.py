#!/usr/bin/python3
"""Generates the example data sets under examples/.

Three data sets, each with a conditions file (*.prf) beside it:

  silicon/       Si (diamond structure), Fd-3m origin choice 2, a = 5.4309 A,
                 independent-atom structure factors from the International Tables
                 (Vol. C) X-ray form factors, isotropic B = 0.4632 A^2, every
                 unique reflection with sin(theta)/lambda <= 1.0 /A, 64^3 grid.
  p1-two-atoms/  P1, a small triclinic cell holding two Gaussian atoms; the
                 structure factors are the exact Fourier coefficients of the
                 Gaussian density, 24^3 grid. Meant for fast tests.
  silicon-baymem/ the silicon data set written as a "baymem" keyword file,
                 its symmetry given as the F-centring vectors and the 48
                 operators of the primitive part of Fd-3m (origin choice 2).

Usage: /usr/bin/python3 tools/make_example.py [OUTPUT_DIR]   (default: examples/)

Everything is deterministic: no random numbers. Before writing, every data set
is checked against an independent computation (see check_* below) and the
written files are read back the way the program reads them.
"""

import math
import os
import sys

import numpy as np
from cctbx import adptbx, crystal, miller, sgtbx, xray
from cctbx.array_family import flex
from cctbx.eltbx import xray_scattering

# ---------------------------------------------------------------------------
# The conditions file: the layout the program itself writes, with default
# settings (ZSPA, calculated lambda, no constraint weighting).

OPTION_TEXT = [
    "# The name of the MEM data set file (*.fos, *.mem, *.mep, *.fcf, *.BayMEM) or condition file (*.prf).",
    "# The type of the MEM data set file.\n# 0. (a) X-ray diffraction data or (b) neutron diffraction data of a compound\n#    containing no element with a negative bc value.\n# 1. Neutron diffraction data of a compound containing at least one element\n#    with a negative bc value.",
    "# From which densities will you start?\n# 0. Uniform densities.\n# 1. Restart from densities recorded in the 3D densities file (*.pgrid).",
    "# Optimization algorithm.\n# 0. 0th order single-pixel approximation (ZSPA).\n# 1. The Limited-memory BFGS algorithm (L-BFGS).\n# 2. The Cambridge algorithm (Obsolete).",
    "# Will you use the G-constraint?.\n# (This option is a dummy to keep backward compatibility with Selvo.)",
    "# Which initial Lagrangian multiplier will you use (LM_type)?",
    "# The initial Lagrangian multiplier, lambda",
    "# A parameter x to impose weighting factors on the basis of\n# lattice-plane spacing.",
    "# The coefficient, t, to adjust the Lagrangian multiplier.",
    "# The coefficient, E, to adjust estimated standard uncertainty of\n# structure factors.",
    "# Will you save a feedback data file?\n# 0. Yes (output only individual F data).\n# 1. Yes (output all the F data including those for grouped reflections\n#    and estimated for unobserved reflections).\n# 2. No.",
    "# Will you save a e(GAUSS) distribution data file?\n# 0. Yes (raw data file, * eps.raw).\n# 1. No.",
    "# Fractions of lambda for generalized constraints.\n# (8 parameters; l_2, l_4, l_6, l_8, l_10, l_12, l_14, l_16)",
    "# Which prior densities will you use?\n# 0. Uniform densities.\n# 1. Densities recorded in the 3D densities file (*_prior.pgrid).",
    "# Will you save a preferences file?\n# 0. No.\n# 1. Yes (*.prf is output).",
    "# Maximum number of cycles.",
]

# Default conditions, as the program sets them.
DEFAULTS = dict(type_answer=0, start=0, algorithm=0, lm_type=1, lam=0.001,
                weight_x=0.0, coef_t=0.05, coef_e=1.0, feedback=1, eps_raw=0,
                max_cycles=1000, fractions=(1, 0, 0, 0, 0, 0, 0, 0), prior=0)


def g(value):
    """C's "%g"."""
    return "%g" % value


def conditions_text(data_name):
    """The conditions file naming data set data_name (relative to the file)."""
    c = DEFAULTS
    base = data_name[:data_name.rfind(".")]
    t = OPTION_TEXT
    out = ["$PREFERENCES\n\n"]
    out.append("%s\n%s\n" % (t[0], data_name))
    out.append("%s.out\n%s.pgrid\n%s.fba\n%s_eps.raw\n\n" % (base, base, base, base))
    out.append("%s\n%d\n\n" % (t[1], c["type_answer"]))
    out.append("%s\n%d\n\n" % (t[2], c["start"]))
    out.append("%s\n%d\n\n" % (t[3], c["algorithm"]))
    out.append("%s\n%d\n\n" % (t[4], 1))
    out.append("%s\n" % t[5])
    out.append("# 0. The value written in this file.\n")
    out.append("# 1. The value calculated by Korvane.\n")
    out.append("# 2. The value written in the MEM data set file.\n")
    out.append("%d\n\n" % c["lm_type"])
    out.append("%s%s\n" % (t[6], " (dummy if LM_type = 1 or 2), and"))
    out.append("%s\n%s %s\n\n" % (t[7], g(c["lam"]), g(c["weight_x"])))
    out.append("%s\n%s\n\n" % (t[8], g(c["coef_t"])))
    out.append("%s\n%s\n\n" % (t[9], g(c["coef_e"])))
    out.append("%s\n%d\n\n" % (t[10], c["feedback"]))
    out.append("%s\n%d\n\n" % (t[11], c["eps_raw"]))
    out.append("%s\n%d\n\n" % (t[15], c["max_cycles"]))
    out.append("# Save output files (dummy)\n1\n\n")
    out.append("%s\n%s\n\n" % (t[12], " ".join(g(f) for f in c["fractions"])))
    out.append("%s\n%d\n\n" % (t[13], c["prior"]))
    return "".join(out)


def content_lines(text):
    """The content lines of a '#'-commented file, as the program's readers see them."""
    lines = []
    for line in text.splitlines():
        s = line[:119]
        if s.strip() == "" or s.lstrip().startswith("#"):
            continue
        lines.append(s)
    return lines


def check_conditions(text, data_name):
    """Reads the conditions back item by item, as the program's reader does."""
    items = content_lines(text)
    assert items[0] == "$PREFERENCES"
    item = items[1:]
    assert item[0].split()[0] == data_name
    assert [int(item[i]) for i in (5, 6, 7, 9)] == [0, 0, 0, 1]
    assert [float(v) for v in item[10].split()] == [0.001, 0.0]
    assert float(item[11]) == 0.05 and float(item[12]) == 1.0
    assert [int(item[i]) for i in (13, 14, 15)] == [1, 0, 1000]
    assert [float(v) for v in item[17].split()] == [1, 0, 0, 0, 0, 0, 0, 0]
    assert int(item[18]) == 0 and len(item) == 19


# ---------------------------------------------------------------------------
# The "mem" data set.

def mem_text(title, cell, sg_line, sg_number, setting, grid, f000, reflections, comments):
    """reflections: list of (h, k, l, A, B, sigma)."""
    assert len(title) <= 79 and "#" not in title[:1]
    out = []
    out.extend("# %s\n" % c for c in comments)
    out.append("%s\n" % title)
    out.append("# a, b, c (A), alpha, beta, gamma (deg)\n")
    out.append("%.4f %.4f %.4f %.3f %.3f %.3f\n" % tuple(cell))
    out.append("%s\n" % sg_line)
    out.append("# space-group number, setting, Nx, Ny, Nz\n")
    out.append("%d %d %d %d %d\n" % ((sg_number, setting) + tuple(grid)))
    out.append("# F000, lambda (0: lambda from the conditions)\n")
    out.append("%s 0\n" % fmt(f000))
    out.append("# NREF1, then h k l F(R) F(I) sigma\n")
    out.append("%d\n" % len(reflections))
    for h, k, l, a, b, s in reflections:
        out.append("%4d %4d %4d %14s %14s %12s\n" % (h, k, l, fmt(a), fmt(b), fmt(s)))
    out.append("# number of groups of overlapping reflections\n0\n")
    out.append("# NREF3 (unobserved reflections)\n0\n")
    return "".join(out)


def fmt(x):
    """Six decimals, never "-0.000000"."""
    s = "%.6f" % x
    return "0.000000" if s == "-0.000000" else s


def read_mem(text):
    """Reads a "mem" data set back as the program does (item by item)."""
    lines = content_lines(text)
    title, cell, _, sg = lines[0], lines[1], lines[2], lines[3]
    f000 = float(lines[4].split()[0])
    n = int(lines[5])
    refl = []
    for line in lines[6:6 + n]:
        v = [float(x) for x in line.split()]
        assert len(v) in (6, 7)
        refl.append((math.floor(v[0] + 0.5), math.floor(v[1] + 0.5), math.floor(v[2] + 0.5),
                     v[3], v[4], v[5]))
    assert int(lines[6 + n]) == 0 and int(lines[7 + n]) == 0 and len(lines) == 8 + n
    return (title, [float(x) for x in cell.split()], [int(x) for x in sg.split()],
            f000, refl)


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", newline="\n") as f:
        f.write(text)


def sigma_of(f, relative, floor):
    """A plausible standard uncertainty: a relative part plus a floor."""
    return relative * abs(f) + floor


# ---------------------------------------------------------------------------
# Silicon

SI_A = 5.4309            # A, room temperature
SI_B = 0.4632            # A^2, isotropic displacement parameter near room temperature
SI_STOL_MAX = 1.0        # sin(theta)/lambda limit, 1/A
SI_GRID = (64, 64, 64)
SI_SETTING = 2           # Fd-3m origin choice 2: inversion centre at the origin
SI_SITE = (0.125, 0.125, 0.125)   # Wyckoff 8a in origin choice 2
SI_ELECTRONS = 14
# International Tables Vol. C, Table 6.1.1.4: a1 b1 a2 b2 a3 b3 a4 b4 c for Si.
SI_IT_COEFFICIENTS = (6.2915, 2.4386, 3.0353, 32.3337, 1.9891, 0.6785, 1.5410, 81.6937, 1.1407)


def silicon_indices(cs):
    """One representative (h >= k >= l >= 0) of every unique allowed reflection."""
    d_min = 1.0 / (2.0 * SI_STOL_MAX)
    ms = miller.build_set(cs, anomalous_flag=False, d_min=d_min * 0.999)
    assert ms.sys_absent_flags().data().count(True) == 0
    out = set()
    for hkl in ms.indices():
        h, k, l = sorted((abs(i) for i in hkl), reverse=True)
        if (h * h + k * k + l * l) / (4.0 * SI_A * SI_A) <= SI_STOL_MAX ** 2:
            out.add((h, k, l))
    assert len(out) == ms.size()   # the representatives stay distinct
    return sorted(out, key=lambda t: (t[0] ** 2 + t[1] ** 2 + t[2] ** 2, t))


def silicon_cell_atoms(cs):
    """The 8 atoms of the cell: the 8a site expanded by every operator of the group."""
    atoms = []
    for op in cs.space_group().all_ops():
        r = np.array(op.r().as_double()).reshape(3, 3)
        t = np.array(op.t().as_double())
        x = (r @ np.array(SI_SITE) + t) % 1.0
        x = np.where(np.abs(x - 1.0) < 1e-12, 0.0, x)
        if not any(np.allclose(x, y, atol=1e-9) for y in atoms):
            atoms.append(x)
    # The textbook list: 1/8,1/8,1/8 and 7/8,3/8,3/8 plus the F-centring translations.
    expected = []
    for base in ((1 / 8, 1 / 8, 1 / 8), (7 / 8, 3 / 8, 3 / 8)):
        for c in ((0, 0, 0), (0, .5, .5), (.5, 0, .5), (.5, .5, 0)):
            expected.append((np.array(base) + np.array(c)) % 1.0)
    assert len(atoms) == 8
    assert all(any(np.allclose(x, y, atol=1e-9) for y in expected) for x in atoms)
    return atoms


def silicon_brute_force(indices, atoms, gaussian):
    """F(h) = sum over the atoms of the whole cell of f(s) exp(-B s^2) exp(+2 pi i h.x)."""
    a, b = gaussian
    out = []
    for hkl in indices:
        s2 = (hkl[0] ** 2 + hkl[1] ** 2 + hkl[2] ** 2) / (4.0 * SI_A * SI_A)
        f = sum(ai * math.exp(-bi * s2) for ai, bi in zip(a, b[:-1])) + b[-1]
        f *= math.exp(-SI_B * s2)
        out.append(sum(f * complex(math.cos(2 * math.pi * np.dot(hkl, x)),
                                   math.sin(2 * math.pi * np.dot(hkl, x))) for x in atoms))
    return out


def make_silicon(root):
    cs = crystal.symmetry(unit_cell=(SI_A, SI_A, SI_A, 90, 90, 90),
                          space_group_symbol="F d -3 m :2")
    gauss = xray_scattering.it1992("Si").fetch()
    coeff = (gauss.array_of_a(), gauss.array_of_b() + (gauss.c(),))
    # cctbx stores the published coefficients in single precision.
    published = SI_IT_COEFFICIENTS
    for i in range(4):
        assert abs(coeff[0][i] / published[2 * i] - 1) < 1e-6
        assert abs(coeff[1][i] / published[2 * i + 1] - 1) < 1e-6
    assert abs(coeff[1][4] / published[8] - 1) < 1e-6

    scatterer = xray.scatterer(label="Si1", site=SI_SITE, u=adptbx.b_as_u(SI_B),
                               scattering_type="Si")
    xs = xray.structure(crystal_symmetry=cs, scatterers=flex.xray_scatterer([scatterer]))
    xs.scattering_type_registry(table="it1992")
    assert xs.site_symmetry_table().get(0).multiplicity() == 8

    indices = silicon_indices(cs)
    ms = miller.set(cs, flex.miller_index(indices), anomalous_flag=False)
    fcalc = ms.structure_factors_from_scatterers(xs, algorithm="direct").f_calc().data()

    reflections = []
    for hkl, f in zip(indices, fcalc):
        # Inversion at the origin: every structure factor is real.
        assert abs(f.imag) < 1e-9
        reflections.append(hkl + (f.real, 0.0, sigma_of(f.real, 0.02, 0.10)))

    title = "Silicon, Fd-3m origin 2, IAM with IT Vol.C form factors, B = 0.4632 A^2"
    comments = [
        "Silicon (diamond structure), independent-atom structure factors.",
        "Generated by tools/make_example.py; see examples/README.md.",
        "F(h) = sum over the 8 atoms of the cell of f(s) exp(-B s^2) exp(+2 pi i h.x), s = sin(theta)/lambda;",
        "f: International Tables Vol. C X-ray form factor of Si; sigma = 0.02 |F| + 0.10.",
        "All unique reflections with s <= %.1f /A (h >= k >= l >= 0); F000 = 8 x %d electrons."
        % (SI_STOL_MAX, SI_ELECTRONS),
    ]
    text = mem_text(title, (SI_A, SI_A, SI_A, 90, 90, 90), "F d -3 m", 227, SI_SETTING,
                    SI_GRID, 8.0 * SI_ELECTRONS, reflections, comments)

    # Cross-check what is written against a brute-force sum over the whole cell.
    _, cell, sg, f000, back = read_mem(text)
    assert cell == [SI_A, SI_A, SI_A, 90, 90, 90] and sg == [227, SI_SETTING, 64, 64, 64]
    atoms = silicon_cell_atoms(cs)
    brute = silicon_brute_force([r[:3] for r in back], atoms, coeff)
    for f, fb in zip(fcalc, brute):
        assert abs(f - fb) <= 1e-9, (f, fb)
    for r, f in zip(back, brute):
        assert abs(r[3] - f.real) <= 1e-6 and abs(r[4] - f.imag) <= 1e-6, (r, f)
    # F000 of the form-factor fit (f at s = 0) agrees with the electron count.
    f0 = silicon_brute_force([(0, 0, 0)], atoms, coeff)[0].real
    assert abs(f0 - f000) < 0.05, f0

    prf = conditions_text("silicon.mem")
    check_conditions(prf, "silicon.mem")
    write(os.path.join(root, "silicon", "silicon.mem"), text)
    write(os.path.join(root, "silicon", "silicon.prf"), prf)
    return cs, reflections


# ---------------------------------------------------------------------------
# P1 with two Gaussian atoms

P1_CELL = (4.0, 4.4, 4.8, 88.0, 95.0, 92.0)
P1_GRID = (24, 24, 24)
P1_STOL_MAX = 0.6
# (Z, sigma in A, grid point): rho(r) = Z (2 pi sigma^2)^-3/2 exp(-r^2 / (2 sigma^2)).
P1_ATOMS = ((8.0, 0.40, (6, 6, 6)), (6.0, 0.45, (15, 14, 16)))


def p1_matrices():
    """Orthogonalisation matrix and reciprocal matrix of the P1 cell."""
    return cell_matrices(P1_CELL)


def cell_matrices(cell):
    """Orthogonalisation matrix (columns a, b, c in Cartesian A) and the
    reciprocal matrix whose rows are a*, b*, c*."""
    a, b, c, al, be, ga = cell
    al, be, ga = (math.radians(v) for v in (al, be, ga))
    va = np.array([a, 0.0, 0.0])
    vb = np.array([b * math.cos(ga), b * math.sin(ga), 0.0])
    cx = c * math.cos(be)
    cy = c * (math.cos(al) - math.cos(be) * math.cos(ga)) / math.sin(ga)
    vc = np.array([cx, cy, math.sqrt(c * c - cx * cx - cy * cy)])
    ortho = np.column_stack([va, vb, vc])
    return ortho, np.linalg.inv(ortho)


def p1_indices(recip):
    """One of each Friedel pair (the program adds the mates in P1)."""
    out = []
    lim = 12
    for h in range(-lim, lim + 1):
        for k in range(-lim, lim + 1):
            for l in range(-lim, lim + 1):
                if not (h > 0 or (h == 0 and k > 0) or (h == 0 and k == 0 and l > 0)):
                    continue
                stol = 0.5 * np.linalg.norm(np.array([h, k, l]) @ recip)
                if stol <= P1_STOL_MAX:
                    assert max(abs(h), abs(k), abs(l)) < lim
                    out.append((stol, (h, k, l)))
    return [hkl for _, hkl in sorted(out)]


def p1_analytic(indices, recip):
    """Exact Fourier coefficients of the periodic Gaussian density:
    F(h) = sum_j Z_j exp(-2 pi^2 sigma_j^2 |h*|^2) exp(+2 pi i h.x_j)."""
    out = []
    for hkl in indices:
        s2 = float(np.sum((np.array(hkl) @ recip) ** 2))   # |h*|^2 = 1/d^2
        f = 0j
        for z, sig, gp in P1_ATOMS:
            x = np.array(gp) / np.array(P1_GRID)
            f += z * math.exp(-2 * math.pi ** 2 * sig ** 2 * s2) * np.exp(2j * math.pi * np.dot(hkl, x))
        out.append(f)
    return out


def p1_grid_transform(indices, ortho):
    """Independent check: sample the periodic density on the grid (every lattice
    image within two cells), then F(h) = sum over the grid of rho(x) exp(+2 pi i h.x)."""
    n = np.array(P1_GRID)
    volume = abs(np.linalg.det(ortho))
    fx = np.stack(np.meshgrid(*(np.arange(m) / m for m in P1_GRID), indexing="ij"), axis=-1)
    rho = np.zeros(P1_GRID)
    for z, sig, gp in P1_ATOMS:
        x0 = np.array(gp) / n
        for i in range(-2, 3):
            for j in range(-2, 3):
                for k in range(-2, 3):
                    d = (fx - x0 - np.array([i, j, k])) @ ortho.T
                    r2 = np.sum(d * d, axis=-1)
                    rho += z * (2 * math.pi * sig * sig) ** -1.5 * np.exp(-r2 / (2 * sig * sig))
    rho *= volume / rho.size            # electrons per voxel
    ft = np.fft.ifftn(rho) * rho.size  # exp(+2 pi i h.x) convention
    return rho.sum(), [ft[h % n[0], k % n[1], l % n[2]] for h, k, l in indices]


def make_p1(root):
    ortho, inv = p1_matrices()
    recip = inv   # rows are a*, b*, c*: the Cartesian h* is hkl @ inv
    indices = p1_indices(recip)
    fcalc = p1_analytic(indices, recip)
    reflections = [hkl + (f.real, f.imag, sigma_of(f, 0.02, 0.03)) for hkl, f in zip(indices, fcalc)]
    f000 = sum(z for z, _, _ in P1_ATOMS)

    title = "P1 two Gaussian atoms (Z = 8 and 6), exact structure factors"
    comments = [
        "Synthetic test data: P1, two Gaussian atoms on grid points.",
        "Generated by tools/make_example.py; see examples/README.md.",
        "rho_j(r) = Z_j (2 pi s_j^2)^-3/2 exp(-r^2 / (2 s_j^2)); Z, s_j (A), position:",
    ] + ["  Z = %g, s = %.2f A, x = (%d/24, %d/24, %d/24)" % ((z, sg) + gp) for z, sg, gp in P1_ATOMS] + [
        "F(h) = sum_j Z_j exp(-2 pi^2 s_j^2 / d^2) exp(+2 pi i h.x_j); sigma = 0.02 |F| + 0.03.",
        "One of each Friedel pair with sin(theta)/lambda <= %.1f /A; F000 = %g electrons." % (P1_STOL_MAX, f000),
    ]
    text = mem_text(title, P1_CELL, "P 1", 1, 1, P1_GRID, f000, reflections, comments)

    _, cell, sg, f000_back, back = read_mem(text)
    assert sg == [1, 1, 24, 24, 24] and f000_back == f000
    # Cross-check against the transform of the sampled density (aliasing and
    # image truncation are far below the printed digits for these widths).
    total, grid_f = p1_grid_transform([r[:3] for r in back], ortho)
    assert abs(total - f000) < 1e-9, total
    for r, f, fa in zip(back, grid_f, fcalc):
        assert abs(f - fa) < 1e-9, (r, f, fa)
        assert abs(r[3] - f.real) <= 1e-6 and abs(r[4] - f.imag) <= 1e-6, (r, f)

    prf = conditions_text("p1-two-atoms.mem")
    check_conditions(prf, "p1-two-atoms.mem")
    write(os.path.join(root, "p1-two-atoms", "p1-two-atoms.mem"), text)
    write(os.path.join(root, "p1-two-atoms", "p1-two-atoms.prf"), prf)
    return len(reflections)


# ---------------------------------------------------------------------------
# Silicon as a "baymem" data set

def baymem_operator(op):
    """An operator in the x1 x2 x3 notation of "baymem" files ("-x+1/4,y,z" ->
    "-x1+1/4 x2 x3")."""
    names = {"x": "x1", "y": "x2", "z": "x3", ",": " "}
    return "".join(names.get(c, c) for c in op.as_xyz())


def baymem_text(cs, reflections, comments):
    group = cs.space_group()
    # The primitive part: the operators without the centring translations.
    primitive = [group(i) for i in range(group.order_p())]
    centring = [t.as_double() for t in group.ltr()]
    assert len(primitive) == 48 and len(centring) == 4
    out = ["# %s\n" % c for c in comments]
    out.append("title Silicon\n")
    out.append("dimension 3\n")
    out.append("voxel %d %d %d\n" % SI_GRID)
    out.append("cell %.4f %.4f %.4f 90 90 90\n" % (SI_A, SI_A, SI_A))
    out.append("spacegroup F d -3 m\n")
    out.append("centers\n")
    out.extend("%g %g %g\n" % tuple(t) for t in centring)
    out.append("endcenters\n")
    out.append("symmetry\n")
    out.extend("%s\n" % baymem_operator(op) for op in primitive)
    out.append("endsymmetry\n")
    out.append("electrons %d\n" % (8 * SI_ELECTRONS))
    out.append("fbegin\n")
    for h, k, l, a, b, sig in reflections:
        out.append("%4d %4d %4d %14s %14s %12s\n" % (h, k, l, fmt(a), fmt(b), fmt(sig)))
    out.append("endf\n")
    return "".join(out)


def check_baymem(text, cs, reflections):
    """Reads the blocks back: every centring vector times every operator gives
    the 192 operators of the group, and the reflections are those of the
    "mem" file."""
    lines = [l for l in text.splitlines() if l.strip() and not l.lstrip().startswith("#")]
    assert all(len(l) < 120 for l in lines)
    block = lambda b, e: lines[lines.index(b) + 1:lines.index(e)]
    vectors = [[float(v) for v in l.split()] for l in block("centers", "endcenters")]
    ops = block("symmetry", "endsymmetry")
    products = set()
    for v in vectors:
        for o in ops:
            op = sgtbx.rt_mx(o.replace("x1", "x").replace("x2", "y").replace("x3", "z").replace(" ", ","))
            t = sgtbx.tr_vec([int(round(x * 24)) for x in v], 24).new_denominator(op.t().den())
            products.add(str(sgtbx.rt_mx(op.r(), op.t().plus(t)).mod_positive()))
    expected = set(str(op.mod_positive()) for op in cs.space_group().all_ops())
    assert products == expected and len(products) == 192
    back = [tuple(float(x) for x in l.split()) for l in block("fbegin", "endf")]
    assert len(back) == len(reflections)
    for r, b in zip(reflections, back):
        assert r[:3] == tuple(int(x) for x in b[:3])
        assert all(abs(x - y) <= 1e-6 for x, y in zip(r[3:], b[3:]))


def make_silicon_baymem(root, cs, reflections):
    comments = [
        "Silicon (diamond structure), the data of examples/silicon written as a BayMEM keyword file.",
        "Generated by tools/make_example.py; see examples/README.md.",
        "Symmetry: the four F-centring vectors times the 48 operators of the primitive part of",
        "Fd-3m, origin choice 2 (192 operators); F000 (electrons) = 8 x %d." % SI_ELECTRONS,
    ]
    text = baymem_text(cs, reflections, comments)
    check_baymem(text, cs, reflections)
    prf = conditions_text("silicon-baymem.BayMEM")
    check_conditions(prf, "silicon-baymem.BayMEM")
    write(os.path.join(root, "silicon-baymem", "silicon-baymem.BayMEM"), text)
    write(os.path.join(root, "silicon-baymem", "silicon-baymem.prf"), prf)
    return len(reflections)


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "examples")
    cs, si_reflections = make_silicon(root)
    n_p1 = make_p1(root)
    n_bay = make_silicon_baymem(root, cs, si_reflections)
    print("silicon: %d reflections; p1-two-atoms: %d reflections; silicon-baymem: %d reflections"
          % (len(si_reflections), n_p1, n_bay))


if __name__ == "__main__":
    main()
