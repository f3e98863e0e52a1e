#!/usr/bin/env python3
"""Deterministic benchmark corpus for the lumox parser (bench/gen_corpus.py).

Writes one document in the project's input format (NAME.i) and the same
logical content as NAME.json, NAME.toml and NAME.yaml, so that every peer
parser loads equal data:

  sections            -> nested objects / tables / mappings
  fields              -> keys
  integers, floats    -> numbers (every float is written with a '.' or an
                         exponent, so it stays a float everywhere)
  true / false        -> booleans
  other scalars       -> strings (a quoted multi-word value such as
                         'a b c' that is read as ONE string stays one string)
  quoted arrays       -> lists; tables ('1 2; 3 4') -> lists of lists
  triple-quoted text  -> strings (verbatim)
  ${path} references  -> the literal text, e.g. "${solver/dt}"
  comments, blanks    -> dropped; ':=' overrides -> only the final value

Shapes (all seeded, byte-for-byte reproducible for the same arguments):
  typical  a realistic simulation input: a dozen top-level blocks, 2-4
           levels deep, mixed fields, comments, ~5% arrays, a few
           references, slash-separated names, ':=' overrides
  wide     few sections, very many fields
  deep     chains of sections nested --depth levels deep (default 2000)
  arrays   large numeric tables and long lists

The format text obeys the format's lexical rules and grammar and its
merge/override rules: no repeated field name
among siblings except through ':=', no two explicit sibling sections of
the same name, no section and field of the same name, every value legal
for its scanner mode.

Usage:
  gen_corpus.py --shape typical --size 10M --out DIR [--name NAME] [--seed N]
  gen_corpus.py --standard --out DIR      # typical 1M + 20M, wide/deep/arrays 1M
Sizes: plain bytes or with K/M/G suffix (binary: 1M = 1048576 bytes); the
target applies to the .i file, the other renditions come out as they do.
"""

import argparse
import json
import os
import random
import re
import sys
import time

sys.setrecursionlimit(max(sys.getrecursionlimit(), 50000))

IND = "  "
INDENT_CAP = 8   # indentation (format and JSON) stops growing below this depth
FLOW_DEPTH = 16  # YAML/TOML write tables nested this deep or deeper as one-line flow/inline tables

SHAPES = ("typical", "wide", "deep", "arrays")
STANDARD_SET = (("typical", "1M"), ("typical", "20M"), ("wide", "1M"), ("deep", "1M"), ("arrays", "1M"))


def parse_size(text):
    m = re.fullmatch(r"\s*(\d+(?:\.\d+)?)\s*([kKmMgG]?)[bB]?\s*", text)
    if not m:
        raise argparse.ArgumentTypeError("bad size %r (use e.g. 500K, 10M)" % text)
    mult = {"": 1, "k": 1024, "m": 1024 ** 2, "g": 1024 ** 3}[m.group(2).lower()]
    return int(float(m.group(1)) * mult)


def size_label(n):
    for unit, mult in (("G", 1024 ** 3), ("M", 1024 ** 2), ("K", 1024)):
        if n >= mult and n % mult == 0:
            return "%d%s" % (n // mult, unit)
    return str(n)


# ---------------------------------------------------------------------------
# numbers

def canon_float(x):
    """Float text that is a float in the format, JSON, TOML and YAML 1.1:
    always a '.' in the mantissa, exponent (if any) with a sign."""
    r = repr(float(x))
    if "e" in r:
        mant, exp = r.split("e")
        if "." not in mant:
            mant += ".0"
        return mant + "e" + exp
    return r


def variant_float(rng, canon):
    """Another spelling of the same double that the format's scanner still
    reads as a floating-point number (exercises the number rules)."""
    if "e" in canon:
        mant, exp = canon.split("e")
        if mant.endswith(".0"):
            mant = mant[:-2]
        sign = exp[0]
        digits = exp[1:].lstrip("0") or "0"
        return mant + ("e-" if sign == "-" else rng.choice(("e", "E", "e+"))) + digits
    if canon.endswith(".0") and rng.random() < 0.5:
        return canon[:-1]                      # '300.'
    if canon.startswith("0."):
        return canon[1:]                       # '.25'
    if canon.startswith("-0."):
        return "-" + canon[2:]                 # '-.25'
    return canon


# ---------------------------------------------------------------------------
# vocabulary (generic simulation-input words)

INT_NAMES = ["n_steps", "max_iterations", "order", "num_cells", "nx", "ny", "nz", "seed", "level",
             "verbosity", "interval", "block_id", "n_threads", "max_levels", "restart_step",
             "component", "history_length", "max_outer_iters", "max_inner_iters", "patch_size", "n_points",
             "n_samples", "start_step", "frequency", "buffer_size", "quad_order", "n_sub_steps",
             "n_parts"]
FLOAT_NAMES = ["dt", "tolerance", "rel_tol", "abs_tol", "start_time", "end_time", "scale", "factor",
               "coefficient", "density", "conductivity", "viscosity", "elastic_modulus",
               "poisson_ratio", "xmin", "xmax", "ymin", "ymax", "zmin", "zmax", "radius", "value",
               "penalty", "damping", "growth_rate", "cutoff", "theta", "alpha", "beta",
               "specific_heat", "initial_value", "ref_temperature", "htc", "emissivity", "max_dt",
               "min_dt", "cfl", "weight"]
WORD_NAMES = ["type", "quantity", "family", "method", "scheme", "file", "format", "boundary", "block",
              "function", "solver_type", "preconditioner", "norm", "mode", "frame",
              "run_at", "label", "units", "output_name", "generator", "region",
              "linked_quantity", "material", "integrator", "line_search", "output_format"]
BOOL_NAMES = ["enabled", "use_cache", "verbose", "transient", "linear", "implicit", "symmetric",
              "adaptive", "print_summary", "checkpoint", "use_offsets", "normalize",
              "compute_gradient", "restart"]
QSTR_NAMES = ["description", "title", "expression", "formula", "caption"]
LIST_INT_NAMES = ["ids", "components", "dims", "blocks", "steps", "subdomains", "levels", "sizes"]
LIST_FLOAT_NAMES = ["origin", "values", "weights", "direction", "scale_factors", "times", "point",
                    "center", "extent"]
LIST_STR_NAMES = ["variables", "boundaries", "regions", "names", "outputs", "properties",
                  "run_at_list"]
TABLE_INT_NAMES = ["pairs", "index_map", "ranges", "adjacency"]
TABLE_FLOAT_NAMES = ["points", "matrix", "coef_table", "xy_data", "bounds"]
VERB_NAMES = ["notes", "script", "doc", "header_text"]
REF_NAMES = ["linked", "inherit", "copy_of", "derived", "follows", "same_as"]

CAMEL = ["Basic", "Smooth", "Linear", "Cubic", "Step", "Ramp", "Pulse", "Table", "Field", "Flow",
         "Heat", "Wave", "Grid", "Mixed", "Fast", "Slow", "Dense", "Sparse", "Split", "Joint",
         "Shell", "Core", "Edge", "Surface", "Volume", "Point", "Line", "Zone", "Layer", "Phase",
         "Blend", "Filter", "Probe", "Sample", "Limit", "Guard", "Drift", "Pull", "Push", "Spin"]
LOWER = ["left", "right", "top", "bottom", "front", "back", "inlet", "outlet", "wall", "interior",
         "core", "shell", "fluid", "solid", "gap", "clad", "fuel", "coolant", "air", "plate",
         "beam", "matrix", "fiber", "bulk", "surface", "edge", "corner", "center", "outer", "inner"]
FIELD_VARS = ["temperature", "pressure", "disp_x", "disp_y", "disp_z", "velocity", "vel_x", "vel_y",
              "concentration", "phase", "porosity", "damage", "potential", "u", "v", "w", "phi",
              "rho", "energy", "strain_xx", "stress_yy"]
WORD_VALUES = {
    "family": ["lagrange", "monomial", "hermite", "bernstein", "nedelec", "raviart"],
    "method": ["newton", "picard", "jfnk", "bfgs", "explicit", "implicit_euler", "bdf2", "crank_nicolson"],
    "scheme": ["upwind", "central", "bdf2", "rk4", "implicit_euler", "galerkin", "supg"],
    "solver_type": ["gmres", "cg", "bicgstab", "direct", "minres", "fgmres"],
    "preconditioner": ["ilu", "amg", "jacobi", "block_jacobi", "asm", "lu", "none"],
    "norm": ["L2", "H1", "Linf", "energy", "l1"],
    "mode": ["steady", "transient", "eigen", "restart", "append", "overwrite"],
    "frame": ["cartesian", "cylindrical", "spherical"],
    "run_at": ["start", "step_end", "step_begin", "finish", "every_pass", "on_demand"],
    "units": ["m", "K", "Pa", "W/m^2", "kg/m^3", "J/(kg*K)", "m/s", "s", "MPa", "W/(m*K)"],
    "format": ["csv", "vtk", "h5", "txt", "bin", "json"],
    "output_format": ["csv", "vtk", "h5", "txt"],
    "line_search": ["basic", "bt", "cp", "l2", "none"],
    "integrator": ["gauss", "lobatto", "trapezoid", "simpson"],
}
BLOCKS = [  # (top-level block, sub-section stems)
    ("geometry", ["region", "refine", "partition", "generator", "transform"]),
    ("fields", FIELD_VARS),
    ("derived_fields", ["grad", "flux", "norm", "avg", "indicator"]),
    ("physics", ["diffusion", "convection", "reaction", "body_force", "time_term", "coupling"]),
    ("sources", ["point_source", "volumetric", "surface_flux", "pulse"]),
    ("edges", ["fixed", "natural", "convective", "radiative", "periodic", "contact"]),
    ("media", ["steel", "copper", "water", "concrete", "air", "graphite", "polymer"]),
    ("start", ["ic", "profile", "restart_field"]),
    ("solver", ["linear", "nonlinear", "precond", "split", "line_search"]),
    ("clock", ["stepper", "predictor", "adapt", "window"]),
    ("probes", ["probe", "sample_line", "integral", "extremum", "history"]),
    ("output", ["writer", "checkpoint", "console", "plot"]),
]
COMMENTS = [
    "# ---------------------------------------------------------------",
    "# TODO: check convergence for this case",
    "# units: SI unless stated otherwise",
    "# see ${solver/dt} and 'quoted' [text] -- comments take any byte",
    "# tuned by hand; do not change without rerunning the study",
    "# Temperatur in \u00b0C, L\u00e4nge in \u00b5m",
    "# values below come from the calibration run",
    "#",
    "#### section notes ####",
    "# the next block is optional; remove it to use defaults",
]
TRAIL_COMMENTS = ["# s", "# [K]", "# default", "# tuned", "# see notes", "# was 0.5",
                  "# TODO", "# m/s", "# from experiment", "#keep"]
VERBATIM_LINES = [
    "Free text that is kept exactly as written.",
    "It may contain # hashes, [brackets], ; semicolons and $ signs,",
    "  indented lines,",
    "and key = value lookalikes: x = 1",
    "run --input case.i --threads 4",
    "the value ${not/expanded} stays literal in a verbatim string",
    "",
]

ASSIGN_OPS = ([" = "] * 90) + ["=", " =", "= ", "\t=\t", "  =  "]
OVERRIDE_OPS = ([" := "] * 8) + [" :=", " :override= "]


# ---------------------------------------------------------------------------
# document model

class Sec:
    """A section: logical children in `data` (name -> value or Sec), and the
    ordered render items of its body in `items`:
      ('F', name_text, op, value_text, trailing_comment)  field line
      ('V', name_text, op, verbatim_text)                 triple-quoted field
      ('S', Sec)                                          nested section
      ('C', text)                                         comment line
      ('B',)                                              blank line
    """
    __slots__ = ("name", "header", "path", "items", "data", "hc", "cc")

    def __init__(self, name, path):
        self.name = name
        self.header = name
        self.path = path
        self.items = []
        self.data = {}
        self.hc = ""
        self.cc = ""


def render_items(items, depth, out):
    ind = IND * min(depth, INDENT_CAP)
    for it in items:
        t = it[0]
        if t == "F":
            out.append("%s%s%s%s%s\n" % (ind, it[1], it[2], it[3], it[4]))
        elif t == "S":
            sec = it[1]
            out.append("%s[%s]%s\n" % (ind, sec.header, sec.hc))
            render_items(sec.items, depth + 1, out)
            out.append("%s[]%s\n" % (ind, sec.cc))
        elif t == "V":
            out.append("%s%s%s%s\n" % (ind, it[1], it[2], it[3]))
        elif t == "C":
            out.append("%s%s\n" % (ind, it[1]))
        else:
            out.append("\n")


def item_bytes(it, depth):
    out = []
    render_items([it], depth, out)
    return sum(len(s.encode("utf-8")) for s in out)


def to_obj(sec):
    return {k: (to_obj(v) if isinstance(v, Sec) else v) for k, v in sec.data.items()}


# ---------------------------------------------------------------------------
# generator

class Gen:
    def __init__(self, shape, size, seed, depth):
        self.shape = shape
        self.target = size
        self.depth = depth
        self.rng = random.Random("lumox-bench:%s:%s:%d:%d" % (seed, shape, size, depth))
        self.root = Sec("", "")
        self.bytes = 0
        self.ref_targets = []     # paths of plain scalar fields (int/float/word/bool)
        self.word_targets = []    # paths of word fields (for embedded references)
        self.kinds = {}           # id(sec) -> {name: kind}
        self.stats = {"sections": 0, "fields": 0, "overrides": 0, "hoisted_fields": 0,
                      "hoisted_headers": 0, "references": 0, "verbatim": 0, "arrays": 0,
                      "comments": 0}

    # -- values ------------------------------------------------------------
    def r_int(self):
        rng = self.rng
        p = rng.random()
        if p < 0.55:
            return rng.randint(0, 20)
        if p < 0.85:
            return rng.randint(-100, 5000)
        if p < 0.97:
            return rng.randint(0, 10 ** 7)
        return rng.randint(-10 ** 12, 10 ** 12)

    def r_float(self):
        rng = self.rng
        p = rng.random()
        if p < 0.35:
            return round(rng.uniform(-10, 10), rng.randint(1, 4)) or 0.5
        if p < 0.6:
            return round(rng.uniform(0, 1), rng.randint(2, 6)) or 0.25
        if p < 0.9:
            return float("%.3g" % (rng.uniform(1, 10) * 10.0 ** rng.randint(-12, 9)))
        return float("%.6g" % rng.uniform(-1e6, 1e6)) or 1.5

    def float_text(self, x, variants=True):
        c = canon_float(x)
        if variants and self.rng.random() < 0.15:
            return variant_float(self.rng, c)
        return c

    def r_word(self, name):
        rng = self.rng
        if name in WORD_VALUES:
            return rng.choice(WORD_VALUES[name])
        if name in ("type", "function", "material", "generator"):
            return "".join(rng.sample(CAMEL, rng.randint(1, 3)))
        if name in ("quantity", "linked_quantity"):
            return rng.choice(FIELD_VARS)
        if name in ("boundary", "block", "region"):
            w = rng.choice(LOWER)
            return w if rng.random() < 0.6 else "%s_%d" % (w, rng.randint(1, 99))
        if name in ("file", "output_name"):
            return rng.choice(["grid/part_%d.grd", "data/table_%d.csv", "out/run_%d",
                               "results/case%d/field.h5", "input_%d.dat"]) % rng.randint(1, 999)
        if rng.random() < 0.5:
            return rng.choice(LOWER)
        return "%s_%d" % (rng.choice(LOWER), rng.randint(1, 500))

    def r_lower_word(self):
        w = self.rng.choice(LOWER + FIELD_VARS)
        return w if self.rng.random() < 0.7 else "%s_%d" % (w, self.rng.randint(1, 40))

    def r_qstr(self, name):
        rng = self.rng
        if name in ("expression", "formula"):
            forms = ["x*y + %d*t", "sin(pi*x) * exp(-t)", "%d + 2*x - y^2", "a*x + b", "max(u,0) * %d",
                     "if(t<%d,1,0) * q", "sqrt(x^2+y^2) - r", "%d*t + 0.5*t^2"]
            f = rng.choice(forms)
            return f % rng.randint(1, 9) if "%d" in f else f
        words = [rng.choice(LOWER + FIELD_VARS + ["case", "run", "with", "and", "of", "the",
                                                   "refined", "coarse", "mesh", "study"])
                 for _ in range(rng.randint(2, 7))]
        if rng.random() < 0.3:
            words.append(str(rng.randint(1, 99)))  # a number inside a string stays text
        return " ".join(words)

    def array_text(self, rows, q="'", multiline=False, indent=""):
        """rows: list of lists of element texts. One row -> a list."""
        if multiline:
            sep = ";\n" + indent
        else:
            sep = "; "
        return q + sep.join(" ".join(r) for r in rows) + q

    def make_value(self, kind, name, depth):
        """-> (python value, value text)"""
        rng = self.rng
        if kind == "int":
            v = self.r_int()
            return v, str(v)
        if kind == "float":
            v = self.r_float()
            return v, self.float_text(v)
        if kind == "bool":
            v = rng.random() < 0.5
            return v, ("true" if v else "false")
        if kind == "word":
            v = self.r_word(name)
            return v, v
        if kind == "qstr":
            v = self.r_qstr(name)
            return v, self.array_text([[v]], q=rng.choice("''\""))
        if kind == "list_int":
            v = [self.r_int() for _ in range(rng.randint(1, 12))]
            return v, self.array_text([[str(x) for x in v]], q=rng.choice("'''\""))
        if kind == "list_float":
            v = [self.r_float() for _ in range(rng.randint(1, 10))]
            return v, self.array_text([[self.float_text(x) for x in v]], q=rng.choice("'''\""))
        if kind == "list_str":
            if rng.random() < 0.04:
                return [], rng.choice(("''", '""'))
            v = [self.r_lower_word() for _ in range(rng.randint(1, 6))]
            return v, self.array_text([v], q=rng.choice("'''\""))
        if kind in ("table_int", "table_float"):
            nr, nc = rng.randint(2, 5), rng.randint(2, 4)
            if kind == "table_int":
                v = [[self.r_int() for _ in range(nc)] for _ in range(nr)]
                rows = [[str(x) for x in r] for r in v]
            else:
                v = [[self.r_float() for _ in range(nc)] for _ in range(nr)]
                rows = [[self.float_text(x) for x in r] for r in v]
            ml = rng.random() < 0.5
            ind = IND * min(depth, INDENT_CAP) + " " * (len(name) + 4)
            return v, self.array_text(rows, q="'", multiline=ml, indent=ind)
        if kind == "verbatim":
            d = rng.choice(("'''", '"""'))
            other = '"' if d == "'''" else "'"
            lines = [rng.choice(VERBATIM_LINES) for _ in range(rng.randint(1, 5))]
            if rng.random() < 0.5:
                lines.insert(0, "")          # text starts with a line break
            lines.append("quote %sinside%s" % (other, other))
            if rng.random() < 0.5:
                lines.append("  end")
            v = "\n".join(lines)
            return v, d + v + d
        raise ValueError(kind)

    def make_ref(self):
        rng = self.rng
        p = rng.random()
        if p < 0.15 and self.word_targets:
            path = rng.choice(self.word_targets)
            v = "%s_${%s}.%s" % (rng.choice(("run", "out", "case")), path, rng.choice(("csv", "h5")))
        elif p < 0.3:
            v = "${replace %s}" % rng.choice(self.ref_targets)
        else:
            v = "${%s}" % rng.choice(self.ref_targets)
        return v, v

    # -- fields and sections --------------------------------------------------
    def pick_kind(self, arrays=0.05):
        rng = self.rng
        p = rng.random()
        if p < arrays:
            return rng.choices(("list_int", "list_float", "list_str", "table_int", "table_float"),
                               (24, 30, 26, 8, 12))[0]
        p = rng.random()
        if p < 0.19:
            return "int"
        if p < 0.49:
            return "float"
        if p < 0.77:
            return "word"
        if p < 0.87:
            return "bool"
        if p < 0.93:
            return "qstr"
        if p < 0.945:
            return "verbatim"
        if p < 0.975 and self.ref_targets:
            return "ref"
        return "word"

    NAMES_BY_KIND = {"int": INT_NAMES, "float": FLOAT_NAMES, "word": WORD_NAMES, "bool": BOOL_NAMES,
                     "qstr": QSTR_NAMES, "list_int": LIST_INT_NAMES, "list_float": LIST_FLOAT_NAMES,
                     "list_str": LIST_STR_NAMES, "table_int": TABLE_INT_NAMES,
                     "table_float": TABLE_FLOAT_NAMES, "verbatim": VERB_NAMES, "ref": REF_NAMES}

    def unique_name(self, sec, base, numbered=False):
        if numbered:
            i = len(sec.data)
            while True:
                n = "%s_%d" % (base, i)
                if n not in sec.data:
                    return n
                i += 1
        if base not in sec.data:
            return base
        i = 2
        while "%s_%d" % (base, i) in sec.data:
            i += 1
        return "%s_%d" % (base, i)

    def add_field(self, sec, depth, kind=None, numbered=False, comment_p=0.08, arrays=0.05):
        rng = self.rng
        kind = kind or self.pick_kind(arrays)
        base = rng.choice(self.NAMES_BY_KIND[kind])
        name = self.unique_name(sec, base, numbered)
        if kind == "ref":
            value, text = self.make_ref()
            self.stats["references"] += 1
        else:
            value, text = self.make_value(kind, name, depth)
        sec.data[name] = value
        self.kinds.setdefault(id(sec), {})[name] = kind
        self.stats["fields"] += 1
        if kind == "verbatim":
            it = ("V", name, " = ", text)
            self.stats["verbatim"] += 1
        else:
            cm = ""
            if rng.random() < comment_p:
                cm = rng.choice(("  ", " ", "   ", "\t")) + rng.choice(TRAIL_COMMENTS)
            it = ("F", name, rng.choice(ASSIGN_OPS), text, cm)
            if kind.startswith(("list", "table")):
                self.stats["arrays"] += 1
        sec.items.append(it)
        if kind in ("int", "float", "word", "bool") and sec.path and depth <= 4:
            path = sec.path + "/" + name
            self.ref_targets.append(path)
            if kind == "word" and re.fullmatch(r"[A-Za-z0-9_]+", value):
                self.word_targets.append(path)
        return it

    def new_section(self, parent, name, depth):
        s = Sec(name, (parent.path + "/" + name) if parent.path else name)
        assert name not in parent.data, name
        parent.data[name] = s
        parent.items.append(("S", s))
        self.stats["sections"] += 1
        if self.rng.random() < 0.03:
            s.hc = "  " + self.rng.choice(TRAIL_COMMENTS)
        return s

    def finalize(self, sec, parent, depth, p_override=0.012, p_hoist=0.04, p_header_hoist=0.0):
        """Rewrites some of sec's field lines into ':=' override pairs and
        slash-separated lines in the parent (logical content unchanged)."""
        rng = self.rng
        kinds = self.kinds.get(id(sec), {})
        # header hoist: '[Parent/sec]' written after the parent block (top level)
        if p_header_hoist and rng.random() < p_header_hoist:
            assert parent.items[-1][1] is sec
            parent.items.pop()
            sec.header = parent.name + "/" + sec.name
            self.root.items.append(("S", sec))
            self.stats["hoisted_headers"] += 1
            hoist_ok = False
        else:
            # sec is written inside parent's body; lines appended to that body
            # now come after sec's closing '[]', as ':=' lines must
            hoist_ok = parent is not None and sec.header == sec.name
        new_items, tail, hoisted = [], [], []
        for it in sec.items:
            if it[0] == "F" and "/" not in it[1] and rng.random() < p_override:
                kind = kinds.get(it[1])
                if kind and kind != "ref":
                    _, old_text = self.make_value(kind, it[1], depth)
                    new_items.append(("F", it[1], " = ", old_text, ""))      # superseded line
                    ov = ("F", it[1], rng.choice(OVERRIDE_OPS), it[3], it[4])
                    (hoisted if hoist_ok and rng.random() < 0.4 else tail).append(ov)
                    self.stats["overrides"] += 1
                    continue
            if it[0] == "F" and hoist_ok and rng.random() < p_hoist:
                hoisted.append(it)
                continue
            new_items.append(it)
        sec.items = new_items + tail
        for it in hoisted:
            parent.items.append(("F", sec.name + "/" + it[1], it[2], it[3], it[4]))
            self.stats["hoisted_fields"] += 1
        return hoisted

    def comment(self, sec):
        sec.items.append(("C", self.rng.choice(COMMENTS)))
        self.stats["comments"] += 1

    # -- shapes ----------------------------------------------------------------
    def gen_typical(self):
        rng, root = self.rng, self.root
        root.items += [("C", "# benchmark input, shape 'typical' (generated, seeded)"),
                       ("C", "# target size %d bytes" % self.target), ("B",)]
        for _ in range(rng.randint(3, 6)):
            self.add_field(root, 0, kind=rng.choice(("int", "float", "word", "qstr", "bool")))
        root.items.append(("B",))
        self.bytes = sum(item_bytes(it, 0) for it in root.items)
        weights = [rng.uniform(0.4, 1.6) for _ in BLOCKS]
        budget_total = self.target - self.bytes
        spent_before = self.bytes
        for bi, ((bname, stems), w) in enumerate(zip(BLOCKS, weights)):
            budget = budget_total * sum(weights[:bi + 1]) / sum(weights) + spent_before
            if rng.random() < 0.5:
                self.comment(root)
            blk = self.new_section(root, bname, 0)
            for _ in range(rng.randint(0, 4)):
                self.add_field(blk, 1)
            if blk.items:
                blk.items.append(("B",))
            counter = {}
            while True:
                stem = rng.choice(stems)
                counter[stem] = counter.get(stem, 0) + 1
                sname = "%s_%d" % (stem, counter[stem]) if counter[stem] > 1 or rng.random() < 0.5 else stem
                if sname in blk.data:
                    sname = "%s_x%d" % (stem, counter[stem])
                if rng.random() < 0.2:
                    self.comment(blk)
                sub = self.new_section(blk, sname, 1)
                self.fill(sub, 2, rng.randint(3, 12))
                if rng.random() < 0.3:
                    for _ in range(rng.randint(1, 3)):
                        c = self.new_section(sub, self.unique_name(sub, rng.choice(
                            ["options", "params", "limits", "coupling", "advanced", "extra"])), 2)
                        self.fill(c, 3, rng.randint(2, 8))
                        if rng.random() < 0.2:
                            g = self.new_section(c, self.unique_name(c, rng.choice(["detail", "tuning"])), 3)
                            self.fill(g, 4, rng.randint(2, 5))
                            self.finalize(g, c, 4)
                        self.finalize(c, sub, 3)
                        if rng.random() < 0.5:
                            self.add_field(sub, 2)
                n_before = len(blk.items)
                self.finalize(sub, blk, 2, p_header_hoist=0.02)
                if blk.items and blk.items[-1][0] != "B" and rng.random() < 0.7:
                    blk.items.append(("B",))
                # size accounting
                if sub.header != sub.name:
                    self.bytes += item_bytes(("S", sub), 0)
                else:
                    self.bytes += sum(item_bytes(it, 1) for it in blk.items[n_before - 1:])
                if self.bytes >= budget:
                    break
            if blk.items and blk.items[-1][0] == "B":
                blk.items.pop()
            self.finalize(blk, root, 1, p_hoist=0.1)
            root.items.append(("B",))
            self.bytes += 16 + len(bname) * 2

    def fill(self, sec, depth, n):
        for _ in range(n):
            self.add_field(sec, depth)
            if self.rng.random() < 0.02:
                self.comment(sec)

    def gen_wide(self):
        rng, root = self.rng, self.root
        root.items += [("C", "# benchmark input, shape 'wide' (generated, seeded)"), ("B",)]
        for _ in range(rng.randint(10, 30)):
            self.add_field(root, 0, numbered=True)
        root.items.append(("B",))
        self.bytes = sum(item_bytes(it, 0) for it in root.items)
        nsec = rng.randint(3, 5)
        names = rng.sample(["Parameters", "Table", "Settings", "Constants", "Catalog", "Registry"], nsec)
        for si, sname in enumerate(names):
            budget = self.bytes + (self.target - self.bytes) / (nsec - si)
            sec = self.new_section(root, sname, 0)
            n = 0
            while self.bytes < budget:
                it = self.add_field(sec, 1, numbered=True, comment_p=0.02)
                self.bytes += item_bytes(it, 1)
                n += 1
                if n % 400 == 0:
                    self.comment(sec)
                    sec.items.append(("B",))
                if n % 5000 == 0:
                    sub = self.new_section(sec, "group_%d" % (n // 5000), 1)
                    self.fill(sub, 2, rng.randint(5, 30))
                    self.finalize(sub, sec, 2)
                    self.bytes += item_bytes(("S", sub), 1)
            self.finalize(sec, root, 1, p_hoist=0.002, p_override=0.002)
            root.items.append(("B",))

    def gen_deep(self):
        rng, root = self.rng, self.root
        D = self.depth
        root.items += [("C", "# benchmark input, shape 'deep': chains %d sections deep" % D), ("B",)]
        self.bytes = 80
        chain = 0
        while self.bytes < self.target or chain == 0:
            top = self.new_section(root, "chain%d" % chain, 0)
            root.items.append(("B",))
            levels = [top]
            for d in range(1, D):
                levels.append(Sec("level%d" % d, ""))
            # fields per level chosen to land near the target size
            for d, sec in enumerate(levels):
                remaining = max(self.target - self.bytes, 0)
                per_level = remaining / (D - d)
                nf = max(1, int(per_level / 30 * rng.uniform(0.5, 1.5))) if remaining else 1
                before = rng.randint(0, nf)
                for i in range(nf):
                    if i == before and d + 1 < D:
                        child = levels[d + 1]
                        sec.data[child.name] = child
                        sec.items.append(("S", child))
                        self.stats["sections"] += 1
                        self.bytes += 2 * (len(child.name) + 4 + 2 * min(d + 1, INDENT_CAP))
                    it = self.add_field(sec, d + 1, kind=rng.choice(
                        ("int", "float", "float", "word", "bool", "qstr", "list_float")), comment_p=0.02)
                    self.bytes += item_bytes(it, d + 1)
                if d + 1 < D and levels[d + 1].name not in sec.data:
                    child = levels[d + 1]
                    sec.data[child.name] = child
                    sec.items.append(("S", child))
                    self.stats["sections"] += 1
            chain += 1

    def gen_arrays(self):
        rng, root = self.rng, self.root
        root.items += [("C", "# benchmark input, shape 'arrays': large numeric tables"), ("B",)]
        self.bytes = 70
        sections = ["Grid", "Cells", "Series", "Tables", "Lookup"]
        for si, sname in enumerate(sections):
            budget = self.bytes + (self.target - self.bytes) / (len(sections) - si)
            sec = self.new_section(root, sname, 0)
            for _ in range(rng.randint(2, 5)):
                self.bytes += item_bytes(self.add_field(sec, 1, kind=rng.choice(("int", "float", "word"))), 1)
            sec.items.append(("B",))
            k = 0
            while self.bytes < budget:
                kind = rng.choice(("coords", "conn", "values", "ids", "series"))
                name = "%s_%d" % (kind, k)
                k += 1
                room = max(budget - self.bytes, 2000)
                ind = IND + " " * (len(name) + 4)
                if kind == "coords":
                    nc = rng.choice((2, 3, 3, 6))
                    nr = max(2, min(int(room / (nc * 11)), rng.randint(300, 5000)))
                    v = [[round(rng.uniform(-100, 100), rng.randint(3, 7)) for _ in range(nc)] for _ in range(nr)]
                    text = "'" + (";\n" + ind).join(" ".join(canon_float(x) for x in r) for r in v) + "'"
                elif kind == "series":
                    nr = max(2, min(int(room / 24), rng.randint(200, 4000)))
                    v, t = [], 0.0
                    for _ in range(nr):
                        t = round(t + rng.uniform(0.001, 0.1), 4)
                        v.append([t, float("%.6g" % rng.uniform(-1e3, 1e3)) or 1.0])
                    text = "'" + (";\n" + ind).join(" ".join(canon_float(x) for x in r) for r in v) + "'"
                elif kind == "conn":
                    nc = rng.choice((3, 4, 8))
                    nr = max(2, min(int(room / (nc * 6)), rng.randint(300, 5000)))
                    top = nr * 2
                    v = [[rng.randint(0, top) for _ in range(nc)] for _ in range(nr)]
                    text = "'" + (";\n" + ind).join(" ".join(str(x) for x in r) for r in v) + "'"
                elif kind == "values":
                    n = max(2, min(int(room / 11), rng.randint(500, 20000)))
                    v = [float("%.6g" % rng.uniform(-1, 1)) or 0.5 for _ in range(n)]
                    lines = [" ".join(canon_float(x) for x in v[i:i + 10]) for i in range(0, n, 10)]
                    text = "'" + ("\n" + ind).join(lines) + "'"
                else:
                    n = max(2, min(int(room / 7), rng.randint(500, 20000)))
                    v = [rng.randint(0, 10 ** 6) for _ in range(n)]
                    lines = [" ".join(str(x) for x in v[i:i + 16]) for i in range(0, n, 16)]
                    text = "'" + ("\n" + ind).join(lines) + "'"
                sec.data[name] = v
                it = ("F", name, " = ", text, "")
                sec.items.append(it)
                self.stats["fields"] += 1
                self.stats["arrays"] += 1
                self.bytes += item_bytes(it, 1)
                if rng.random() < 0.3:
                    self.comment(sec)
            root.items.append(("B",))

    def run(self):
        getattr(self, "gen_" + self.shape)()
        out = []
        render_items(self.root.items, 0, out)
        return "".join(out)


# ---------------------------------------------------------------------------
# peer renditions

def scalar_json(v):
    if v is True:
        return "true"
    if v is False:
        return "false"
    if isinstance(v, int):
        return str(v)
    if isinstance(v, float):
        return canon_float(v)
    return json.dumps(v)


def is_table(v):
    return isinstance(v, list) and v and isinstance(v[0], list)


def flat_list(v, wrap_ind=None, per_line=12):
    items = [scalar_json(x) for x in v]
    if wrap_ind is None or len(items) <= per_line:
        return "[" + ", ".join(items) + "]"
    lines = [", ".join(items[i:i + per_line]) for i in range(0, len(items), per_line)]
    return "[" + (",\n" + wrap_ind).join(lines) + "]"


def emit_json(obj, out, depth):
    if not obj:
        out.append("{}")
        return
    ind = IND * min(depth + 1, INDENT_CAP)
    out.append("{\n")
    n = len(obj)
    for i, (k, v) in enumerate(obj.items()):
        out.append(ind + json.dumps(k) + ": ")
        if isinstance(v, dict):
            emit_json(v, out, depth + 1)
        elif is_table(v):
            rind = IND * min(depth + 2, INDENT_CAP)
            out.append("[\n" + rind + (",\n" + rind).join(flat_list(r) for r in v) + "\n" + ind + "]")
        elif isinstance(v, list):
            out.append(flat_list(v, ind + " "))
        else:
            out.append(scalar_json(v))
        out.append(",\n" if i < n - 1 else "\n")
    out.append(IND * min(depth, INDENT_CAP) + "}")


TOML_BARE = re.compile(r"[A-Za-z0-9_-]+")


def tkey(k):
    return k if TOML_BARE.fullmatch(k) else json.dumps(k)


def toml_inline(v):
    # plain loops (no generator inside join) so that deep nesting recurses
    # only in Python frames
    if isinstance(v, dict):
        if not v:
            return "{}"
        parts = []
        for k, x in v.items():
            parts.append(tkey(k) + " = " + toml_inline(x))
        return "{ " + ", ".join(parts) + " }"
    if isinstance(v, list):
        parts = []
        for x in v:
            parts.append(toml_inline(x))
        return "[" + ", ".join(parts) + "]"
    return scalar_json(v)


def emit_toml(d, path, out, depth):
    for k, v in d.items():
        if isinstance(v, dict):
            if depth + 1 >= FLOW_DEPTH:
                out.append("%s = %s\n" % (tkey(k), toml_inline(v)))
        elif is_table(v):
            out.append("%s = [\n  %s\n]\n" % (tkey(k), ",\n  ".join(flat_list(r) for r in v)))
        elif isinstance(v, list):
            out.append("%s = %s\n" % (tkey(k), flat_list(v, "  ")))
        else:
            out.append("%s = %s\n" % (tkey(k), scalar_json(v)))
    for k, v in d.items():
        if isinstance(v, dict) and depth + 1 < FLOW_DEPTH:
            p = path + [k]
            out.append("\n[%s]\n" % ".".join(tkey(x) for x in p))
            emit_toml(v, p, out, depth + 1)


YAML_PLAIN = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")
YAML_SPECIAL = {"y", "n", "yes", "no", "on", "off", "true", "false", "null"}


def ykey(k):
    if YAML_PLAIN.fullmatch(k) and k.lower() not in YAML_SPECIAL:
        return k
    return json.dumps(k)


def yaml_flow(v):
    if isinstance(v, dict):
        parts = []
        for k, x in v.items():
            parts.append(ykey(k) + ": " + yaml_flow(x))
        return "{" + ", ".join(parts) + "}"
    if isinstance(v, list):
        parts = []
        for x in v:
            parts.append(yaml_flow(x))
        return "[" + ", ".join(parts) + "]"
    return scalar_json(v)


def emit_yaml(d, out, depth):
    ind = IND * depth
    for k, v in d.items():
        key = ykey(k)
        if isinstance(v, dict):
            if not v:
                out.append("%s%s: {}\n" % (ind, key))
            elif depth + 1 >= FLOW_DEPTH:
                out.append("%s%s: %s\n" % (ind, key, yaml_flow(v)))
            else:
                out.append("%s%s:\n" % (ind, key))
                emit_yaml(v, out, depth + 1)
        elif is_table(v):
            out.append("%s%s:\n" % (ind, key))
            for r in v:
                out.append("%s  - %s\n" % (ind, flat_list(r)))
        elif isinstance(v, list):
            out.append("%s%s: %s\n" % (ind, key, flat_list(v, ind + "    ")))
        else:
            out.append("%s%s: %s\n" % (ind, key, scalar_json(v)))


def count_leaves(v):
    """(scalars, lists) of a logical value; list elements count one each."""
    if isinstance(v, dict):
        s = n = 0
        stack = [v]
        while stack:
            d = stack.pop()
            for x in d.values():
                if isinstance(x, dict):
                    stack.append(x)
                elif isinstance(x, list):
                    n += 1
                    s += sum(len(r) for r in x) if is_table(x) else len(x)
                else:
                    s += 1
        return s, n
    return 1, 0


# ---------------------------------------------------------------------------

def generate(shape, size, seed, depth, out_dir, name, formats, quiet=False):
    t0 = time.time()
    g = Gen(shape, size, seed, depth)
    text = g.run()
    obj = to_obj(g.root)
    os.makedirs(out_dir, exist_ok=True)
    base = os.path.join(out_dir, name)
    written = {}

    def write(ext, s):
        with open(base + ext, "w", encoding="utf-8", newline="\n") as f:
            f.write(s)
        written[ext] = len(s.encode("utf-8"))

    if "i" in formats:
        write(".i", text)
    if "json" in formats:
        out = []
        emit_json(obj, out, 0)
        out.append("\n")
        write(".json", "".join(out))
    if "toml" in formats:
        out = []
        emit_toml(obj, [], out, 0)
        write(".toml", "".join(out))
    if "yaml" in formats:
        out = []
        emit_yaml(obj, out, 0)
        write(".yaml", "".join(out))
    leaves, lists = count_leaves(obj)
    info = {"name": name, "shape": shape, "target_bytes": size, "seed": seed,
            "depth": depth if shape == "deep" else None, "files": written,
            "leaf_values": leaves, "list_values": lists, "stats": g.stats,
            "seconds": round(time.time() - t0, 2)}
    if not quiet:
        print("%-14s %s  leaves=%d lists=%d  %s  (%.1fs)" % (
            name, "  ".join("%s=%d" % (k, v) for k, v in written.items()), leaves, lists,
            " ".join("%s=%d" % kv for kv in g.stats.items()), info["seconds"]))
    return info


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--shape", choices=SHAPES, default="typical")
    ap.add_argument("--size", type=parse_size, default=parse_size("1M"),
                    help="target size of the .i file (e.g. 500K, 10M); default 1M")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--depth", type=int, default=2000, help="nesting depth of the 'deep' shape")
    ap.add_argument("--out", required=True, help="output directory")
    ap.add_argument("--name", help="base name of the files (default SHAPE_SIZE)")
    ap.add_argument("--formats", default="i,json,toml,yaml",
                    help="comma list out of i,json,toml,yaml (default all)")
    ap.add_argument("--standard", action="store_true",
                    help="write the standard set: typical 1M and 20M, wide/deep/arrays 1M")
    ap.add_argument("--manifest", action="store_true", help="also write NAME.manifest.json")
    a = ap.parse_args()
    formats = set(x.strip() for x in a.formats.split(",") if x.strip())
    bad = formats - {"i", "json", "toml", "yaml"}
    if bad:
        ap.error("unknown format(s): %s" % ", ".join(sorted(bad)))
    jobs = [(s, parse_size(z), "%s_%s" % (s, z)) for s, z in STANDARD_SET] if a.standard \
        else [(a.shape, a.size, a.name or "%s_%s" % (a.shape, size_label(a.size)))]
    for shape, size, name in jobs:
        info = generate(shape, size, a.seed, a.depth, a.out, name, formats)
        if a.manifest:
            with open(os.path.join(a.out, name + ".manifest.json"), "w") as f:
                json.dump(info, f, indent=1)


if __name__ == "__main__":
    main()
