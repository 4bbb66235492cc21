#!/usr/bin/python3
"""Writes the element tables data/elements.ini and data/asfdc.

Run with Debian's /usr/bin/python3 and the packages python3-cctbx,
python3-pymatgen and python3-periodictable:

    /usr/bin/python3 tools/make_element_tables.py            # write data/
    /usr/bin/python3 tools/make_element_tables.py --reference Si O Fe

The second form prints f0(s) of the five-Gaussian sets (the values that the
program evaluates) for the given labels, to be pasted into the tests as
independent reference numbers.  The sources, versions and licences are
described in data/ELEMENTS.md.

elements.ini: one line per element,
    Z  symbol  r_atomic  r_ionic  r_vdW  red  green  blue
Z is written without leading zeros, because the program scans it with "%i",
which would take a leading 0 as an octal prefix.  The colour components are
fractions of 255, rounded up so that the program's single-precision
truncation of component*255 gives back the Jmol byte exactly.

asfdc: four lines per atom or ion,
    1  label  atomic-mass  Z
    2  a1 a2 a3 a4 c b1 b2 b3 b4 bc      (IT 1992 four Gaussians, bc in fm)
    3  a1 a2 a3 a4 a5 c b1 b2 b3 b4 b5   (Waasmaier & Kirfel 1995)
    4  source tags (not read by the program)
Neutral atoms come before their ions and other variants, so that a search
for an element's exact name stops at the atom.  Every line stays below 120
characters, the program's line buffer.
"""

import argparse
import math
import os
import sys

import numpy as np
import periodictable
import pymatgen.core
import yaml
from cctbx.eltbx import neutron, xray_scattering
from pymatgen.core.periodic_table import Element as PmgElement

LINE_LIMIT = 119  # the program keeps at most 119 characters of a table line
PMG_COLOURS = os.path.join(os.path.dirname(pymatgen.core.__file__), "..", "vis",
                           "ElementColorSchemes.yaml")


def num(x):
    """Shortest text that gives back the stored single-precision value."""
    return np.format_float_positional(np.float32(x), unique=True, trim="-")


# ---------------------------------------------------------------- elements.ini

def jmol_colours():
    with open(os.path.normpath(PMG_COLOURS)) as f:
        return yaml.safe_load(f)["Jmol"]


def colour_fraction(byte):
    """Smallest 6-decimal fraction whose float32 product with 255 truncates to byte."""
    x = math.ceil(byte / 255.0 * 1e6) / 1e6
    while int(np.float32(np.float32(x) * np.float32(255.0))) < byte:
        x += 1e-6
    text = "%.6f" % x
    assert int(np.float32(np.float32(float(text)) * np.float32(255.0))) % 256 == byte, byte
    return text


def radius(el, name):
    """A radius in angstrom, or None where pymatgen has no value."""
    try:
        value = getattr(el, name)
    except (TypeError, ValueError):  # pymatgen fails on a missing entry
        return None
    return None if value is None else float(value)


def element_radii(el):
    """Atomic, ionic and van der Waals radii in angstrom, with documented fallbacks."""
    vdw = radius(el, "van_der_waals_radius")
    atomic = radius(el, "atomic_radius")
    if atomic is None:
        atomic = radius(el, "atomic_radius_calculated")
    if atomic is None:
        atomic = vdw
    ionic = radius(el, "average_ionic_radius")
    if ionic is None or ionic <= 0.0:
        ionic = atomic
    if vdw is None:
        vdw = atomic
    return atomic, ionic, vdw


def elements_ini_lines():
    colours = jmol_colours()
    lines = ["# Korvane element table, written by tools/make_element_tables.py.",
             "# Z symbol r_atomic r_ionic r_vdW (angstrom) red green blue (Jmol colours, 0..1)",
             "# Sources and fallbacks: data/ELEMENTS.md"]
    for z in range(1, 119):
        el = PmgElement.from_Z(z)
        rgb = colours.get(el.symbol)
        radii = element_radii(el)
        if rgb is None or None in radii:
            continue
        lines.append("%d %s %.4f %.4f %.4f %s %s %s" % (
            z, el.symbol, radii[0], radii[1], radii[2],
            colour_fraction(rgb[0]), colour_fraction(rgb[1]), colour_fraction(rgb[2])))
    return lines


# ---------------------------------------------------------------------- asfdc

def element_symbol(label):
    """Element symbol of a table label such as Fe2+, O1-, Sival, Hiso."""
    return xray_scattering.get_element_and_charge_symbols(label)[0]


def label_order(labels):
    """Labels grouped by element in order of Z, the neutral atom first."""
    def key(item):
        pos, label = item
        sym = element_symbol(label)
        return (PmgElement(sym).Z, label != sym, pos)
    return [label for _, label in sorted(enumerate(labels), key=key)]


def neutron_length(label, sym):
    """Bound coherent scattering length in fm (real part) and its source tag."""
    # Exact look-ups only: cctbx's loose matching would give P for Po.
    for name in (label, sym):
        try:
            b = neutron.neutron_news_1992_table(name, True).bound_coh_scatt_length()
            return complex(b).real, "nn1992"
        except (RuntimeError, ValueError):  # not in the table
            pass
    b_c = periodictable.elements.symbol(sym).neutron.b_c
    if b_c is not None:
        return float(b_c), "periodictable"
    return 0.0, "none"


def asfdc_record(label):
    sym = element_symbol(label)
    z = PmgElement(sym).Z
    mass = periodictable.elements.symbol(sym).mass
    four = xray_scattering.it1992(label, True).fetch()
    five = xray_scattering.wk1995(label, True).fetch()
    bc, bsource = neutron_length(label, sym)
    a4, b4 = four.array_of_a(), four.array_of_b()
    a5, b5 = five.array_of_a(), five.array_of_b()
    assert len(a4) == 4 and len(a5) == 5, label
    line2 = [num(v) for v in a4] + [num(four.c())] + [num(v) for v in b4] + ["%.4f" % bc]
    line3 = [num(v) for v in a5] + [num(five.c())] + [num(v) for v in b5]
    return ["%s %.4f %d" % (label, mass, z),
            " ".join(line2),
            " ".join(line3),
            "# it1992 wk1995 %s" % bsource]


def asfdc_lines():
    labels = [e.label() for e in xray_scattering.it1992_iterator()]
    five_labels = {e.label() for e in xray_scattering.wk1995_iterator()}
    missing = [l for l in labels if l not in five_labels]
    if missing:
        sys.exit("no five-Gaussian set for %s" % ", ".join(missing))
    lines = []
    for label in label_order(labels):
        lines.extend(asfdc_record(label))
    return lines


# ------------------------------------------------------------------ reference

def print_reference(labels, stols):
    """f0(s) of the five-Gaussian sets, as the tests' independent truth."""
    for label in labels:
        g = xray_scattering.wk1995(label, True).fetch()
        values = ", ".join("%.9g" % g.at_stol(s) for s in stols)
        print("{\"%s\", {%s}}," % (label, values))


def write(path, lines):
    for line in lines:
        if len(line) > LINE_LIMIT:
            sys.exit("%s: line longer than %d characters: %s" % (path, LINE_LIMIT, line))
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--out", default=os.path.join(os.path.dirname(__file__), "..", "data"))
    parser.add_argument("--reference", nargs="*", metavar="LABEL")
    parser.add_argument("--stol", nargs="*", type=float, default=[0.0, 0.25, 0.5, 1.0, 2.0])
    args = parser.parse_args()
    if args.reference:
        print_reference(args.reference, args.stol)
        return
    write(os.path.join(args.out, "elements.ini"), elements_ini_lines())
    write(os.path.join(args.out, "asfdc"), asfdc_lines())


if __name__ == "__main__":
    main()
