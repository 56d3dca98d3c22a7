#!/usr/bin/env python3
"""Writes the compiled-in data of the loudness contours and weighting filters:

  plugins/KeywiseDJ/analysis/level/KeywiseContourTables.cpp         gain tables on the 512-point grid
  plugins/KeywiseDJ/analysis/level/KeywiseWeightingCoefficients.cpp ECMA-418 cascades, ITU-R 468 prototypes

Each table starts from the published definition of its curve where one exists: the ISO 226:2003 and
ISO 226:2023 parameter tables and formula, the IEC 61672 A and C pole frequencies, the ITU-R 468
response formula and the BS.1770 K-weighting filter at 48 kHz. The ECMA-418 and Fletcher-Munson
tables are drawn through the product's reference values alone. Every table is then bent smoothly
(a shape-preserving cubic in log frequency, quadratic across phon levels) until the run-time lookup
reads the product's reference values at their frequencies; where a curve's definition stops short
of 20 Hz, 20 kHz or a phon level, the same reference values carry it on.

The ECMA-418 cascades (22 sections per design rate) and the two ITU-R 468 prototypes the product
does not fix (32000 and 176400 Hz) are fitted here, and the fit errors are printed. Only the
standard library is used and every step is deterministic, so a run reproduces the committed files
byte for byte.

Usage: tools/make-weighting-tables.py [--check]   (--check compares instead of writing)
"""

import bisect
import cmath
import math
import pathlib
import struct
import sys
from fractions import Fraction

ROOT = pathlib.Path(__file__).resolve().parent.parent
OUT_DIR = ROOT / "plugins" / "KeywiseDJ" / "analysis" / "level"

# ----------------------------------------------------------------------------------------------
# Numbers

def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def f32_neighbours(v):
    bits = struct.unpack("<I", struct.pack("<f", v))[0]
    def from_bits(b):
        return struct.unpack("<f", struct.pack("<I", b & 0xFFFFFFFF))[0]
    if v == 0.0:
        return from_bits(0x80000001), from_bits(0x00000001)
    if v > 0:
        return from_bits(bits - 1), from_bits(bits + 1)
    return from_bits(bits + 1), from_bits(bits - 1)


def float_literal(v):
    """The shortest decimal that a C++ compiler rounds to exactly this 32-bit float."""
    v = f32(v)
    if v == 0.0:
        return "0.0f"
    lower, upper = f32_neighbours(v)
    exact = Fraction(v)
    for digits in range(1, 10):
        text = "%.*g" % (digits, v)
        value = Fraction(text)
        if abs(value - exact) < abs(value - Fraction(lower)) and abs(value - exact) < abs(value - Fraction(upper)):
            break
    text = repr(float(text))
    return text + "f"


def double_literal(v):
    text = repr(float(v))
    if "e" not in text and "." not in text and "inf" not in text and "nan" not in text:
        text += ".0"
    return text


def db(x):
    return 20.0 * math.log10(x)


def solve(matrix, vector):
    """Gaussian elimination with partial pivoting on copies of a small dense system."""
    n = len(vector)
    rows = [list(matrix[r]) + [vector[r]] for r in range(n)]
    for c in range(n):
        p = max(range(c, n), key=lambda r: abs(rows[r][c]))
        rows[c], rows[p] = rows[p], rows[c]
        pivot = rows[c][c]
        if pivot == 0.0:
            raise ArithmeticError("singular system")
        pivot_row = rows[c]
        for r in range(c + 1, n):
            factor = rows[r][c] / pivot
            if factor != 0.0:
                row = rows[r]
                for k in range(c, n + 1):
                    row[k] -= factor * pivot_row[k]
    x = [0.0] * n
    for r in range(n - 1, -1, -1):
        s = rows[r][n]
        for k in range(r + 1, n):
            s -= rows[r][k] * x[k]
        x[r] = s / rows[r][r]
    return x

# ----------------------------------------------------------------------------------------------
# Shape-preserving piecewise cubic (Fritsch-Carlson slopes, Fritsch-Butland interior mean)

class Pchip:
    def __init__(self, xs, ys):
        self.x = list(xs)
        self.y = list(ys)
        n = len(xs)
        h = [xs[i + 1] - xs[i] for i in range(n - 1)]
        d = [(ys[i + 1] - ys[i]) / h[i] for i in range(n - 1)]
        m = [0.0] * n
        for i in range(1, n - 1):
            if d[i - 1] * d[i] > 0.0:
                w1 = 2.0 * h[i] + h[i - 1]
                w2 = h[i] + 2.0 * h[i - 1]
                m[i] = (w1 + w2) / (w1 / d[i - 1] + w2 / d[i])
        def end_slope(h0, h1, d0, d1):
            s = ((2.0 * h0 + h1) * d0 - h0 * d1) / (h0 + h1)
            if s * d0 <= 0.0:
                return 0.0
            if d0 * d1 <= 0.0 and abs(s) > abs(3.0 * d0):
                return 3.0 * d0
            return s
        if n > 2:
            m[0] = end_slope(h[0], h[1], d[0], d[1])
            m[-1] = end_slope(h[-1], h[-2], d[-1], d[-2])
        else:
            m[0] = m[-1] = d[0]
        self.m = m

    def __call__(self, t):
        x, y, m = self.x, self.y, self.m
        if t <= x[0]:
            return y[0] + m[0] * (t - x[0])
        if t >= x[-1]:
            return y[-1] + m[-1] * (t - x[-1])
        i = bisect.bisect_right(x, t) - 1
        h = x[i + 1] - x[i]
        s = (t - x[i]) / h
        s2 = s * s
        s3 = s2 * s
        return ((2 * s3 - 3 * s2 + 1) * y[i] + (s3 - 2 * s2 + s) * h * m[i]
                + (-2 * s3 + 3 * s2) * y[i + 1] + (s3 - s2) * h * m[i + 1])


def log_curve(points):
    """A Pchip through (frequency, value) points, in log frequency, as a function of frequency."""
    curve = Pchip([math.log(f) for f, _ in points], [v for _, v in points])
    return lambda f: curve(math.log(f))

# ----------------------------------------------------------------------------------------------
# The grid, the run-time lookup and the reference values

GRID_SIZE = 512
GRID = [f32(20.0 * 1000.0 ** (i / (GRID_SIZE - 1))) for i in range(GRID_SIZE)]
LOG_GRID = [math.log(f) for f in GRID]
PHON_LEVELS = [20.0 + 10.0 * k for k in range(11)]


def lookup(table, frequency):
    """The run-time table lookup: linear in log frequency between neighbouring grid points."""
    f = min(max(frequency, 20.0), 20000.0)
    first = bisect.bisect_left(GRID, f)
    i = 0 if first == 0 else (GRID_SIZE - 2 if first == GRID_SIZE else first - 1)
    a, b = LOG_GRID[i], LOG_GRID[i + 1]
    t = (math.log(f) - a) / (b - a) if b > a else 0.0
    t = min(max(t, 0.0), 1.0)
    return table[i] + (table[i + 1] - table[i]) * t


REFERENCE_FREQUENCIES = [20.0, 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 4000.0, 6300.0, 10000.0, 16000.0, 20000.0]

# The product's reference values (dB) at REFERENCE_FREQUENCIES, per contour and, for the
# level-dependent contours, per loudness level in phon.
REFERENCE = {
    "k-weighting": {None: [-13.99, -4.65, -1.85, -0.98, -0.67, -0.01, 2.36, 3.26, 3.32, 3.33, 3.33, 3.33]},
    "ecma418": {None: [-22.28, -16.44, -11.09, -6.87, -1.29, 0.09, 1.38, 6.49, -3.12, -10.07, -15.02, -22.88]},
    "itu468": {None: [-29.90, -25.90, -19.80, -13.80, -5.90, 0.00, 5.60, 10.50, 12.19, 8.05, -11.54, -11.70]},
    "a-weighting": {None: [-50.40, -30.28, -19.15, -10.85, -3.25, 0.00, 1.20, 0.96, -0.12, -2.49, -6.71, -8.77]},
    "c-weighting": {None: [-6.22, -1.30, -0.30, -0.03, 0.03, 0.00, -0.17, -0.83, -2.00, -4.41, -8.64, -10.70]},
    "iso226-2003": {
        20.0: [-69.57, -44.01, -28.37, -15.50, -3.41, 0.00, 1.66, 4.87, -5.01, -14.40, -30.34, -47.04],
        80.0: [-38.95, -21.69, -12.44, -5.88, -0.83, 0.02, -0.85, 1.72, -6.77, -11.69, -12.88, -22.08],
        120.0: [-17.77, -4.89, 0.24, 2.31, 1.70, 0.04, -2.01, 0.38, -7.59, -8.62, 0.86, -3.69],
    },
    "iso226-2023": {
        20.0: [-65.83, -42.35, -27.71, -15.46, -3.60, 0.00, 0.96, 3.91, -5.50, -14.90, -29.51, -44.89],
        80.0: [-37.80, -20.81, -11.80, -5.48, -0.71, 0.02, -0.93, 1.63, -6.83, -11.55, -12.18, -21.11],
        120.0: [-20.08, -6.73, -1.15, 1.41, 1.42, 0.03, -1.89, 0.52, -7.50, -8.97, -0.64, -5.70],
    },
    "fletcher-munson": {
        20.0: [-56.37, -43.56, -31.37, -19.50, -4.67, -0.02, 3.34, 5.53, -4.49, -9.68, -17.62, -26.05],
        80.0: [-27.33, -20.85, -14.87, -9.58, -3.21, -0.02, 3.97, 7.80, -0.19, -4.40, -10.84, -16.78],
        120.0: [-7.96, -5.72, -3.88, -2.96, -2.24, -0.03, 4.39, 9.31, 2.68, -0.88, -6.31, -10.60],
    },
}


def across_levels(values_by_level, level):
    """Quadratic in phon through the three reference levels 20, 80 and 120."""
    (l0, v0), (l1, v1), (l2, v2) = sorted(values_by_level.items())
    return (v0 * (level - l1) * (level - l2) / ((l0 - l1) * (l0 - l2))
            + v1 * (level - l0) * (level - l2) / ((l1 - l0) * (l1 - l2))
            + v2 * (level - l0) * (level - l1) / ((l2 - l0) * (l2 - l1)))

# ----------------------------------------------------------------------------------------------
# Published curves

ISO_FREQUENCIES = [20, 25, 31.5, 40, 50, 63, 80, 100, 125, 160, 200, 250, 315, 400, 500, 630, 800,
                   1000, 1250, 1600, 2000, 2500, 3150, 4000, 5000, 6300, 8000, 10000, 12500]

ISO226_2003 = {
    "alpha": [0.532, 0.506, 0.480, 0.455, 0.432, 0.409, 0.387, 0.367, 0.349, 0.330, 0.315, 0.301, 0.288,
              0.276, 0.267, 0.259, 0.253, 0.250, 0.246, 0.244, 0.243, 0.243, 0.243, 0.242, 0.242, 0.245,
              0.254, 0.271, 0.301],
    "lu": [-31.6, -27.2, -23.0, -19.1, -15.9, -13.0, -10.3, -8.1, -6.2, -4.5, -3.1, -2.0, -1.1, -0.4, 0.0,
           0.3, 0.5, 0.0, -2.7, -4.1, -1.0, 1.7, 2.5, 1.2, -2.1, -7.1, -11.2, -10.7, -3.1],
    "tf": [78.5, 68.7, 59.5, 51.1, 44.0, 37.5, 31.5, 26.5, 22.1, 17.9, 14.4, 11.4, 8.6, 6.2, 4.4, 3.0, 2.2,
           2.4, 3.5, 1.7, -1.3, -4.2, -6.0, -5.4, -1.5, 6.0, 12.6, 13.9, 12.3],
}

ISO226_2023 = {
    "alpha": [0.635, 0.602, 0.569, 0.537, 0.509, 0.482, 0.456, 0.433, 0.412, 0.391, 0.373, 0.357, 0.343,
              0.330, 0.320, 0.311, 0.303, 0.300, 0.295, 0.292, 0.290, 0.290, 0.289, 0.289, 0.289, 0.293,
              0.303, 0.323, 0.354],
    "lu": [-31.5, -27.2, -23.1, -19.3, -16.1, -13.1, -10.4, -8.2, -6.3, -4.6, -3.2, -2.1, -1.2, -0.5, 0.0,
           0.4, 0.5, 0.0, -2.7, -4.2, -1.2, 1.4, 2.3, 1.0, -2.3, -7.2, -11.2, -10.9, -3.5],
    "tf": ISO226_2003["tf"],
}


def iso226_2003_level(i, phon):
    p = ISO226_2003
    a, lu, tf = p["alpha"][i], p["lu"][i], p["tf"][i]
    af = 4.47e-3 * (10.0 ** (0.025 * phon) - 1.15) + (0.4 * 10.0 ** ((tf + lu) / 10.0 - 9.0)) ** a
    return 10.0 / a * math.log10(af) - lu + 94.0


def iso226_2023_level(i, phon):
    # alpha_r = 0.300 and T_r = 2.4 dB, the reference exponent and threshold at 1 kHz.
    p = ISO226_2023
    a, lu, tf = p["alpha"][i], p["lu"][i], p["tf"][i]
    af = (4e-10) ** (0.3 - a) * (10.0 ** (0.03 * phon) - 10.0 ** 0.072) + 10.0 ** (a * (tf + lu) / 10.0)
    return 10.0 / a * math.log10(af) - lu


def equal_loudness_base(level_of, name):
    """Gain = nominal level minus the contour's level, through the 29 standard frequencies, carried
    on above 12.5 kHz through the product's reference values at 16 and 20 kHz."""
    reference = REFERENCE[name]
    def base(phon):
        points = [(f, phon - level_of(i, phon)) for i, f in enumerate(ISO_FREQUENCIES)]
        for j in (10, 11):
            points.append((REFERENCE_FREQUENCIES[j], across_levels({l: v[j] for l, v in reference.items()}, phon)))
        return log_curve(points)
    return base


def reference_base(name):
    """For curves published only as graphs: through the reference values themselves."""
    reference = REFERENCE[name]
    def base(phon):
        if phon is None:
            values = reference[None]
        else:
            values = [across_levels({l: v[j] for l, v in reference.items()}, phon) for j in range(12)]
        return log_curve(list(zip(REFERENCE_FREQUENCIES, values)))
    return base


# BS.1770 K-weighting: the two stages as the filter designs them.
K_SHELF = (1681.974450955533, 3.999843853973347, 0.7071752369554196, 0.4996667741545416)
K_HIGHPASS = (38.13547087602444, 0.5003270373238773)


def k_weighting_stages(fs):
    f0, gain, q, vb_exponent = K_SHELF
    k = math.tan(math.pi * f0 / fs)
    vh = 10.0 ** (gain / 20.0)
    vb = vh ** vb_exponent
    a0 = 1.0 + k / q + k * k
    pb = [(vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0]
    pa = [1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0]
    f0, q = K_HIGHPASS
    k = math.tan(math.pi * f0 / fs)
    d = 1.0 + k / q + k * k
    rb = [1.0, -2.0, 1.0]
    ra = [1.0, 2.0 * (k * k - 1.0) / d, (1.0 - k / q + k * k) / d]
    return pb, pa, rb, ra


def k_weighting_db(f, fs=48000.0):
    z1 = cmath.exp(-2j * math.pi * f / fs)
    poly = lambda c: c[0] + c[1] * z1 + c[2] * z1 * z1
    pb, pa, rb, ra = k_weighting_stages(fs)
    return db(abs(poly(pb) * poly(rb) / (poly(pa) * poly(ra))))


# IEC 61672 pole frequencies (Hz).
IEC_F1, IEC_F2, IEC_F3, IEC_F4 = 20.598997, 107.65265, 737.86223, 12194.217


def a_weighting_db(f):
    r = lambda f: (IEC_F4 ** 2 * f ** 4 / ((f * f + IEC_F1 ** 2) * math.sqrt((f * f + IEC_F2 ** 2) * (f * f + IEC_F3 ** 2))
                                           * (f * f + IEC_F4 ** 2)))
    return db(r(f) / r(1000.0))


def c_weighting_db(f):
    r = lambda f: IEC_F4 ** 2 * f ** 2 / ((f * f + IEC_F1 ** 2) * (f * f + IEC_F4 ** 2))
    return db(r(f) / r(1000.0))


def itu468_formula_db(f):
    h1 = -4.737338981378384e-24 * f ** 6 + 2.043828333606125e-15 * f ** 4 - 1.363894795463638e-7 * f ** 2 + 1.0
    h2 = 1.306612257412824e-19 * f ** 5 - 2.118150887518656e-11 * f ** 3 + 5.559488023498642e-4 * f
    return 18.2 + db(1.246332637532143e-4 * f / math.sqrt(h1 * h1 + h2 * h2))


def smooth_max(a, b, width=0.1):
    hi, lo = max(a, b), min(a, b)
    return hi + width * math.log1p(math.exp((lo - hi) / width))


def itu468_db(f):
    # The standard's response, levelled off smoothly where the product's reference values hold it
    # flat: below 31.5 Hz at the 31.5 Hz value and above 16 kHz at the 16 kHz value.
    v = itu468_formula_db(f)
    return smooth_max(v, -29.9) if f <= 1000.0 else smooth_max(v, -11.7)

# ----------------------------------------------------------------------------------------------
# Building the tables

def corrected_tables(name, base_for_level, levels):
    """Grid values of base_for_level(level) for every level, each bent by a smooth correction until
    the lookup reads the reference values; returns {level: [512 float32 values]} and the largest
    remaining deviation from a reference value."""
    reference = REFERENCE.get(name, {})
    values = {}
    for level in levels:
        base = base_for_level(level)
        values[level] = [base(f) for f in GRID]
    knots = [math.log(f) for f in REFERENCE_FREQUENCIES]
    for _ in range(12):
        rounded = {level: [f32(v) for v in vs] for level, vs in values.items()}
        residual = {level: [target - lookup(rounded[level], f) for f, target in zip(REFERENCE_FREQUENCIES, targets)]
                    for level, targets in reference.items()}
        worst = max((abs(r) for rs in residual.values() for r in rs), default=0.0)
        if worst < 1e-6:
            break
        for level in levels:
            if level in residual:
                r = residual[level]
            else:
                r = [across_levels({l: rs[j] for l, rs in residual.items()}, level) for j in range(12)]
            correction = Pchip(knots, r)
            values[level] = [v + correction(t) for v, t in zip(values[level], LOG_GRID)]
    rounded = {level: [f32(v) for v in vs] for level, vs in values.items()}
    worst = max((abs(target - lookup(rounded[level], f)) for level, targets in reference.items()
                 for f, target in zip(REFERENCE_FREQUENCIES, targets)), default=0.0)
    return rounded, worst


def build_contour_tables():
    level_free = [None]
    tables = {}
    tables["none"] = ({None: [0.0] * GRID_SIZE}, 0.0)
    k1000 = k_weighting_db(1000.0)
    tables["k-weighting"] = corrected_tables("k-weighting", lambda _: (lambda f: k_weighting_db(f) - k1000), level_free)
    tables["ecma418"] = corrected_tables("ecma418", reference_base("ecma418"), level_free)
    tables["itu468"] = corrected_tables("itu468", lambda _: itu468_db, level_free)
    tables["a-weighting"] = corrected_tables("a-weighting", lambda _: a_weighting_db, level_free)
    tables["c-weighting"] = corrected_tables("c-weighting", lambda _: c_weighting_db, level_free)
    tables["iso226-2003"] = corrected_tables("iso226-2003", equal_loudness_base(iso226_2003_level, "iso226-2003"), PHON_LEVELS)
    tables["iso226-2023"] = corrected_tables("iso226-2023", equal_loudness_base(iso226_2023_level, "iso226-2023"), PHON_LEVELS)
    tables["fletcher-munson"] = corrected_tables("fletcher-munson", reference_base("fletcher-munson"), PHON_LEVELS)
    return tables

# ----------------------------------------------------------------------------------------------
# Biquad sections (b0, b1, b2, a1, a2) and their response, as the filter code evaluates it

DESIGN_RATES = [22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0]


def cascade_db(sections, f, fs):
    w = 2.0 * math.pi * min(max(f, 0.0), fs / 2.0) / fs
    z1 = cmath.exp(-1j * w)
    z2 = z1 * z1
    total = 1.0
    for b0, b1, b2, a1, a2 in sections:
        total *= abs((b0 + b1 * z1 + b2 * z2) / (1.0 + a1 * z1 + a2 * z2))
    return db(total)


def log_spaced(lo, hi, count):
    return [lo * (hi / lo) ** (i / (count - 1)) for i in range(count)]

# ----------------------------------------------------------------------------------------------
# ECMA-418 cascades
#
# Each section is the bilinear transform of an analog biquad (s^2 + s wz/qz + wz^2) /
# (s^2 + s wp/qp + wp^2), written in prewarped frequency w = tan(pi f / fs), so that the digital
# response at f is exactly the analog one at w. The parameters are the logarithms of wz, qz, wp and
# qp: every value gives a stable, minimum-phase section. One gain in dB scales the cascade.

ECMA_SECTIONS = 22
LOG10_SCALE = 10.0 / math.log(10.0)


def ecma_model(params, ws):
    """dB response at prewarped frequencies ws and its derivatives by each parameter."""
    gain = params[0]
    count = len(ws)
    response = [gain] * count
    jacobian = [[1.0] * count]
    for k in range(ECMA_SECTIONS):
        uz, vz, up, vp = params[1 + 4 * k: 5 + 4 * k]
        wz, qz, wp, qp = math.exp(uz), math.exp(vz), math.exp(up), math.exp(vp)
        wz2, wp2 = wz * wz, wp * wp
        duz, dvz, dup, dvp = [0.0] * count, [0.0] * count, [0.0] * count, [0.0] * count
        for i, w in enumerate(ws):
            w2 = w * w
            az = wz2 - w2
            bz = w * wz / qz
            nz = az * az + bz * bz
            ap = wp2 - w2
            bp = w * wp / qp
            dp = ap * ap + bp * bp
            response[i] += LOG10_SCALE * (math.log(nz) - math.log(dp))
            duz[i] = LOG10_SCALE * (4.0 * az * wz2 + 2.0 * bz * bz) / nz
            dvz[i] = -LOG10_SCALE * 2.0 * bz * bz / nz
            dup[i] = -LOG10_SCALE * (4.0 * ap * wp2 + 2.0 * bp * bp) / dp
            dvp[i] = LOG10_SCALE * 2.0 * bp * bp / dp
        jacobian += [duz, dvz, dup, dvp]
    return response, jacobian


def levenberg_marquardt(params, residual_and_jacobian, iterations, bounds):
    """Minimises the sum of squared residuals; residual_and_jacobian(params) gives the residual list
    and one derivative list per parameter. Parameters are kept inside bounds (lo, hi) each."""
    residual, jac = residual_and_jacobian(params)
    cost = sum(r * r for r in residual)
    damping = 1e-3
    n = len(params)
    for _ in range(iterations):
        jtj = [[0.0] * n for _ in range(n)]
        for a in range(n):
            ja = jac[a]
            for b in range(a, n):
                s = math.fsum(map(float.__mul__, ja, jac[b]))
                jtj[a][b] = s
                jtj[b][a] = s
        grad = [math.fsum(map(float.__mul__, jac[a], residual)) for a in range(n)]
        improved = False
        while damping < 1e12:
            system = [row[:] for row in jtj]
            for a in range(n):
                system[a][a] += damping * (jtj[a][a] + 1e-9)
            try:
                step = solve(system, [-g for g in grad])
            except ArithmeticError:
                damping *= 4.0
                continue
            trial = [min(max(p + s, lo), hi) for p, s, (lo, hi) in zip(params, step, bounds)]
            trial_residual, trial_jac = residual_and_jacobian(trial)
            trial_cost = sum(r * r for r in trial_residual)
            if trial_cost < cost:
                params, residual, jac, cost = trial, trial_residual, trial_jac, trial_cost
                damping = max(damping / 3.0, 1e-9)
                improved = True
                break
            damping *= 4.0
        if not improved:
            break
    return params, cost


def ecma_coefficients(params, fs):
    """The sections (b0, b1, b2, a1, a2) of a parameter set, lowest pole first, gain in the first."""
    sections = []
    for k in range(ECMA_SECTIONS):
        uz, vz, up, vp = params[1 + 4 * k: 5 + 4 * k]
        wz, qz, wp, qp = math.exp(uz), math.exp(vz), math.exp(up), math.exp(vp)
        a0 = 1.0 + wp / qp + wp * wp
        sections.append((wp, [(1.0 + wz / qz + wz * wz) / a0, 2.0 * (wz * wz - 1.0) / a0,
                              (1.0 - wz / qz + wz * wz) / a0, 2.0 * (wp * wp - 1.0) / a0,
                              (1.0 - wp / qp + wp * wp) / a0]))
    sections.sort(key=lambda s: s[0])
    sections = [s for _, s in sections]
    g = 10.0 ** (params[0] / 20.0)
    sections[0] = [sections[0][0] * g, sections[0][1] * g, sections[0][2] * g] + sections[0][3:]
    return [tuple(s) for s in sections]


def fit_ecma418(table, fs):
    """22 sections whose response at fs follows the ECMA-418 table from 20 Hz to 20 kHz (or just
    below half the rate). Outside the table's range the response is kept below its end values, so
    that neither rumble nor ultrasound counts more than the table's ends."""
    nyquist = fs / 2.0
    top = min(20000.0, 0.999 * nyquist)
    fit = log_spaced(20.0, top, 200) + [27.5, 987.77, 1000.0, 3951.07]
    weights = [1.0 / 0.05] * 200 + [1.0 / 0.01] * 4
    targets = [lookup(table, f) for f in fit]
    below = [4.0, 6.0, 9.0, 13.0, 17.0]
    above = log_spaced(20500.0, 0.999 * nyquist, 12) if nyquist > 20500.0 else []
    bound_low, bound_high = lookup(table, 20.0), lookup(table, 20000.0)
    warp = lambda f: math.tan(math.pi * f / fs)
    ws = [warp(f) for f in fit + below + above]
    bounds_out = [bound_low] * len(below) + [bound_high] * len(above)
    n_fit = len(fit)

    def residual_and_jacobian(params):
        response, jac = ecma_model(params, ws)
        residual = [w * (r - t) for w, r, t in zip(weights, response, targets)]
        active = []
        for r, bound in zip(response[n_fit:], bounds_out):
            residual.append(10.0 * max(0.0, r - bound))
            active.append(10.0 if r > bound else 0.0)
        jac = [[w * d for w, d in zip(weights, col)] + [a * d for a, d in zip(active, col[n_fit:])] for col in jac]
        return residual, jac

    params = [lookup(table, 1000.0)]
    for centre in log_spaced(20.0, min(20000.0, 0.45 * fs), ECMA_SECTIONS):
        u = math.log(warp(centre))
        params += [u, math.log(1.4), u, math.log(1.4)]
    lowest = math.log(warp(1.0))
    bounds = [(-80.0, 80.0)] + [(lowest, math.log(1e4)), (math.log(0.05), math.log(50.0))] * (2 * ECMA_SECTIONS)
    params, _ = levenberg_marquardt(params, residual_and_jacobian, 100, bounds)
    return ecma_coefficients(params, fs)


def ecma_fit_errors(sections, table, fs):
    """Largest deviations, in dB, of the cascade from the table, both taken relative to 1 kHz."""
    ref_c, ref_t = cascade_db(sections, 1000.0, fs), lookup(table, 1000.0)
    err = lambda f: abs((cascade_db(sections, f, fs) - ref_c) - (lookup(table, f) - ref_t))
    band = min(12500.0, 0.4 * fs)
    upper = min(16000.0, fs / 2.0)
    result = {
        "20 Hz": err(20.0),
        "20-50 Hz": max(err(f) for f in log_spaced(20.0, 50.0, 100)),
        "50 Hz-%g Hz" % band: max(err(f) for f in log_spaced(50.0, band, 2000)),
        "to %g Hz" % upper: max(err(f) for f in log_spaced(band, upper, 400)),
        "27.5/987.77/3951.07 Hz": max(err(f) for f in (27.5, 987.77, 3951.07)),
    }
    outside = [cascade_db(sections, f, fs) - ref_c for f in log_spaced(1.0, 20.0, 40)]
    result["max below 20 Hz - at 20 Hz"] = max(outside) - (cascade_db(sections, 20.0, fs) - ref_c)
    if fs / 2.0 > 20000.0:
        outside = [cascade_db(sections, f, fs) - ref_c for f in log_spaced(20000.0, fs / 2.0, 200)]
        result["max above 20 kHz - at 20 kHz"] = max(outside) - (cascade_db(sections, 20000.0, fs) - ref_c)
    return result

# ----------------------------------------------------------------------------------------------
# ITU-R 468 prototypes: a real pole, four complex pole pairs and a real pole, in rad/s, for each
# design rate; None marks the rows fitted here.

ITU468_PROTOTYPES = [
    [-1000000000.0, -809548984.0, 26623.0689, -72303.2305, 168573.681, -928308959.0, 50129.1467, -114663.481, 5.60071178, -34599.6048],
    None,
    [-35967.7195, -125120407.0, 1029053.18, -43888.7425, -56416.9033, -38146.8869, 207267.065, -51281.2227, -41753.8757, -12667316.7],
    [-999998463.0, -32307.4386, 68549.591, -30277.4176, 36270.2071, -57783.3353, 194354.407, -57783.3446, 194354.391, -27079.1887],
    [-23860.203, -21346.0602, 62341.7841, -24514.3613, 34247.5272, -126570.984, 235084.769, -999997113.0, 931.68004, -999991806.0],
    [-999949690.0, -24533.8133, 34335.3878, -999989194.0, 867.02857, -21076.3111, 62097.7623, -999947567.0, -7653.78207, -24010.4751],
    None,
    [-84156.2892, -19847.8034, 61862.8813, -17534253.1, -264.328673, -24667.1825, 35643.4511, -67271533.3, 50242.8419, -25394.6972],
]


def itu468_sections(prototype, fs):
    """The digital design of a prototype at rate fs, step by step as the filter does it."""
    negative = lambda v: min(v, -1e-9)
    poles = [complex(negative(prototype[0]), 0.0)]
    for k in range(4):
        re, im = negative(prototype[1 + 2 * k]), max(abs(prototype[2 + 2 * k]), 1e-9)
        poles += [complex(re, im), complex(re, -im)]
    poles.append(complex(negative(prototype[9]), 0.0))
    m = 2.0 * fs
    digital_poles = [(m + s) / (m - s) for s in poles]
    zeros = [complex(1.0, 0.0)] + [complex(-1.0, 0.0)] * (len(poles) - 1)
    zeros = [1.0 / z.conjugate() if abs(z) > 1.0 else z for z in zeros]
    pole_groups = [[digital_poles[0], digital_poles[-1]]] + [digital_poles[i:i + 2] for i in range(1, len(digital_poles) - 1, 2)]
    zero_groups = [zeros[i:i + 2] for i in range(0, len(zeros), 2)]
    def polynomial(group):
        if len(group) == 2:
            return [-(group[0].real + group[1].real), (group[0] * group[1]).real]
        if len(group) == 1:
            return [-group[0].real, 0.0]
        return [0.0, 0.0]
    sections = []
    for k in range(max(len(pole_groups), len(zero_groups))):
        b = polynomial(zero_groups[k] if k < len(zero_groups) else [])
        a = polynomial(pole_groups[k] if k < len(pole_groups) else [])
        sections.append([1.0, b[0], b[1], a[0], a[1]])
    e = cmath.exp(1j * 2.0 * math.pi * 6300.0 / fs)
    num = complex(1.0, 0.0)
    den = complex(1.0, 0.0)
    for z in zeros:
        num *= e - z
    for p in digital_poles:
        den *= e - p
    scale = 10.0 ** 0.61 / (abs(num / den) + 1e-30)
    sections[0][0:3] = [v * scale for v in sections[0][0:3]]
    return [tuple(s) for s in sections]


def itu468_band(fs):
    return log_spaced(31.5, min(8000.0, 0.4 * fs), 300)


def itu468_error(prototype, table, fs):
    sections = itu468_sections(prototype, fs)
    return max(abs(cascade_db(sections, f, fs) - lookup(table, f)) for f in itu468_band(fs))


# The analog ITU-R 468 network: the six poles (rad/s) of the standard's response formula, laid out
# as a prototype whose two unused pairs sit at -1e9, next to z = -1 after the transform.
ITU468_ANALOG = [-62675.170058467666, -18743.746690721462, 62460.156452506526, -23615.535213634987, 36379.90893732915,
                 -1e9, 1.0, -1e9, 1.0, -25903.701047816827]

# Prototype values of 1e7 and more in magnitude stay as they are; the fit moves the others, in
# logarithms of their magnitudes, first in least squares and then towards the smallest largest error.
CANCELLING = 1e7


def fit_itu468(start, table, fs):
    free = [i for i, v in enumerate(start) if abs(v) < CANCELLING]
    signs = [-1.0 if start[i] < 0.0 else 1.0 for i in range(10)]
    freqs = itu468_band(fs)
    targets = [lookup(table, f) for f in freqs]
    def prototype_of(params):
        p = list(start)
        for i, u in zip(free, params):
            p[i] = signs[i] * math.exp(u)
        return p
    def errors(params):
        sections = itu468_sections(prototype_of(params), fs)
        return [cascade_db(sections, f, fs) - t for f, t in zip(freqs, targets)]
    params = [math.log(abs(start[i])) for i in free]
    # Real parts from about 5 Hz up; imaginary parts may shrink to a near-real pair.
    bounds = [(math.log(1e-3 if i % 2 == 0 and 0 < i < 9 else 30.0), math.log(CANCELLING)) for i in free]
    for power in (0, 1, 3):
        def residuals(params):
            return [e * 10.0 * (abs(e) * 10.0) ** power for e in errors(params)]
        def residual_and_jacobian(params):
            base = residuals(params)
            jac = []
            for k in range(len(params)):
                moved = list(params)
                moved[k] += 1e-6
                jac.append([(r - b) / 1e-6 for r, b in zip(residuals(moved), base)])
            return base, jac
        params, _ = levenberg_marquardt(params, residual_and_jacobian, 40, bounds)
    return [float("%.9g" % v) for v in prototype_of(params)]

# ----------------------------------------------------------------------------------------------
# Output

HEADER_NOTE = "// Generated by tools/make-weighting-tables.py: change the tool and run it again, not this file.\n"


def float_rows(values, indent, per_line=8):
    literals = [float_literal(v) for v in values]
    return ",\n".join(indent + ", ".join(literals[i:i + per_line]) for i in range(0, len(literals), per_line))


def double_rows(values, indent, per_line=5):
    literals = [double_literal(v) for v in values]
    return ", ".join(literals) if per_line is None else ",\n".join(
        indent + ", ".join(literals[i:i + per_line]) for i in range(0, len(literals), per_line))


def contour_tables_source(tables):
    out = [HEADER_NOTE, '#include "KeywiseContourTables.h"\n\n']
    out.append("const float KeywiseContourTables::frequencies[numPoints] {\n%s\n};\n\n" % float_rows(GRID, "    "))
    out.append("const float KeywiseContourTables::noneGains[numPoints] {};\n")
    for name, symbol in (("k-weighting", "kWeightingGains"), ("ecma418", "ecma418Gains"), ("itu468", "itu468Gains"),
                         ("a-weighting", "aWeightingGains"), ("c-weighting", "cWeightingGains")):
        out.append("\nconst float KeywiseContourTables::%s[numPoints] {\n%s\n};\n" % (symbol, float_rows(tables[name][None], "    ")))
    for name, symbol in (("iso226-2003", "iso226_2003Gains"), ("iso226-2023", "iso226_2023Gains"),
                         ("fletcher-munson", "fletcherMunsonGains")):
        levels = ",\n".join("    { // %d phon\n%s\n    }" % (level, float_rows(tables[name][level], "        "))
                            for level in PHON_LEVELS)
        out.append("\nconst float KeywiseContourTables::%s[numPhonLevels][numPoints] {\n%s\n};\n" % (symbol, levels))
    return "".join(out)


def coefficients_source(ecma_sets, ecma_errors, itu_rows, itu_errors, fitted_rows):
    out = [HEADER_NOTE, '#include "KeywiseWeightingCoefficients.h"\n\n']
    out.append("// ECMA-418 cascades, one per design rate; largest deviation from the ecma418 table, both relative\n"
               "// to 1 kHz, at 50 Hz .. min (12.5 kHz, 0.4 x rate) and from there to min (16 kHz, rate / 2):\n")
    for fs, errors in zip(DESIGN_RATES, ecma_errors):
        keys = list(errors)
        out.append("//   %6d Hz: %.3f dB, %.3f dB; 20 Hz %.3f dB\n" % (fs, errors[keys[2]], errors[keys[3]], errors[keys[0]]))
    out.append("const double KeywiseWeightingCoefficients::ecma418Sections[numDesignRates][numEcma418Sections][5] {\n")
    sets = []
    for fs, sections in zip(DESIGN_RATES, ecma_sets):
        rows = ",\n".join("        { %s }" % ", ".join(double_literal(c) for c in s) for s in sections)
        sets.append("    { // %d Hz\n%s\n    }" % (fs, rows))
    out.append(",\n".join(sets) + "\n};\n\n")
    out.append("// ITU-R 468 analog prototypes (rad/s): p0; re1, im1; re2, im2; re3, im3; re4, im4; p9. The rows for\n"
               "// %s Hz are fitted; largest deviation from the itu468 table, 31.5 Hz .. min (8 kHz, 0.4 x rate):\n"
               % " and ".join("%d" % DESIGN_RATES[i] for i in fitted_rows))
    for fs, error in zip(DESIGN_RATES, itu_errors):
        out.append("//   %6d Hz: %.3f dB\n" % (fs, error))
    out.append("const double KeywiseWeightingCoefficients::itu468Prototypes[numDesignRates][10] {\n")
    out.append(",\n".join("    { %s }" % ", ".join(double_literal(v) for v in row) for row in itu_rows) + "\n};\n")
    return "".join(out)


def main():
    check = "--check" in sys.argv[1:]
    tables = build_contour_tables()
    print("contour tables: largest deviation from a reference value through the lookup")
    for name, (_, worst) in tables.items():
        print("  %-16s %.2e dB" % (name, worst))
    tables = {name: values for name, (values, _) in tables.items()}

    ecma_table = tables["ecma418"][None]
    ecma_sets, ecma_errors = [], []
    print("ECMA-418 cascades: largest deviation from the table, both relative to 1 kHz (dB)")
    for fs in DESIGN_RATES:
        sections = fit_ecma418(ecma_table, fs)
        errors = ecma_fit_errors(sections, ecma_table, fs)
        ecma_sets.append(sections)
        ecma_errors.append(errors)
        print("  %6d Hz: " % fs + ", ".join("%s %.4f" % item for item in errors.items()))

    itu_table = tables["itu468"][None]
    itu_rows, itu_errors, fitted_rows = [], [], []
    print("ITU-R 468 designs: largest deviation from the table, 31.5 Hz .. min (8 kHz, 0.4 x rate) (dB)")
    for i, fs in enumerate(DESIGN_RATES):
        row = ITU468_PROTOTYPES[i]
        if row is None:
            row = fit_itu468(ITU468_ANALOG, itu_table, fs)
            fitted_rows.append(i)
        itu_rows.append(row)
        itu_errors.append(itu468_error(row, itu_table, fs))
        gain = cascade_db(itu468_sections(row, fs), 6300.0, fs)
        print("  %6d Hz: %.4f, at 6.3 kHz %.4f dB%s" % (fs, itu_errors[-1], gain, " (fitted)" if i in fitted_rows else ""))

    outputs = {
        OUT_DIR / "KeywiseContourTables.cpp": contour_tables_source(tables),
        OUT_DIR / "KeywiseWeightingCoefficients.cpp": coefficients_source(ecma_sets, ecma_errors, itu_rows, itu_errors, fitted_rows),
    }
    stale = False
    for path, text in outputs.items():
        if check:
            same = path.exists() and path.read_text(encoding="utf-8") == text
            print("%s %s" % ("same" if same else "DIFFERS", path.relative_to(ROOT)))
            stale = stale or not same
        else:
            path.write_text(text, encoding="utf-8", newline="\n")
            print("wrote %s" % path.relative_to(ROOT))
    return 1 if stale else 0


if __name__ == "__main__":
    sys.exit(main())
