#!/usr/bin/env python3
"""Writes decimal_cases.tsv: number operations worked out by Python's decimal module.

The host's decimal numbers hold 38 significant digits with an exponent of the last digit
from -128 to 127, and round halves away from zero. In Python's terms that is precision 38,
ROUND_HALF_UP, Emax = 127 + 37 = 164 and Emin = -128 + 37 = -91 (so Etiny is -128). A
result is "missing" when Python signals overflow, division by zero or an invalid operation,
or when a non-zero value rounds to zero; operands go through the same rounding first.

Columns: operation, X, Y, expected exact value, expected double.
Operands: "i:<integer>", "r:<repr of a float>" or "t:<text>".
Expected value: "missing", "0", or "[-]DIGITSE<exponent>" without trailing zeros.

Run: python3 make_decimal_cases.py > decimal_cases.tsv
"""

import decimal
import random
import sys

CONTEXT = decimal.Context(prec=38, rounding=decimal.ROUND_HALF_UP, Emax=164, Emin=-91,
                          clamp=0, traps=[])
FAILURE_SIGNALS = (decimal.Overflow, decimal.DivisionByZero, decimal.InvalidOperation)


def checked(compute):
    """The value compute() gives in CONTEXT, or None where the host answers missing value."""
    CONTEXT.clear_flags()
    value = compute()
    if any(CONTEXT.flags[signal] for signal in FAILURE_SIGNALS):
        return None
    if value.is_zero() and CONTEXT.flags[decimal.Inexact]:
        return None
    return value


def operand_value(written):
    kind, text = written.split(":", 1)
    if kind == "i":
        return checked(lambda: CONTEXT.create_decimal(int(text)))
    if kind == "r":
        return checked(lambda: CONTEXT.create_decimal(repr(float(text))))
    # create_decimal, unlike the constructor, does not skip blanks; the host does.
    return checked(lambda: CONTEXT.create_decimal(text.strip(" \t\n\r")))


def canonical(value):
    if value.is_zero():
        return "0"
    sign, digits, exponent = value.as_tuple()
    digits = list(digits)
    while digits[-1] == 0:
        digits.pop()
        exponent += 1
    return ("-" if sign else "") + "".join(map(str, digits)) + "E" + str(exponent)


OPERATIONS = {
    "+": CONTEXT.add,
    "-": CONTEXT.subtract,
    "*": CONTEXT.multiply,
    "/": CONTEXT.divide,
}


def case(operation, x_written, y_written):
    x = operand_value(x_written)
    y = operand_value(y_written)
    result = None
    if x is not None and y is not None:
        result = checked(lambda: OPERATIONS[operation](x, y))
    if result is None:
        return [operation, x_written, y_written, "missing", "missing"]
    return [operation, x_written, y_written, canonical(result), repr(float(result))]


def real(value):
    return "r:" + repr(float(value))


def random_integer(rng):
    size = rng.choice([1, 2, 5, 9, 12, 18, 19])
    value = rng.randrange(10 ** size)
    if size == 19:
        value = min(value, 2 ** 63 - 1)
    return "i:" + str(-value if rng.random() < 0.4 else value)


def random_real(rng):
    digits = rng.randrange(1, 18)
    mantissa = rng.randrange(10 ** (digits - 1), 10 ** digits)
    exponent = rng.randrange(-150, 175)
    sign = "-" if rng.random() < 0.4 else ""
    return real(sign + str(mantissa) + "e" + str(exponent))


def random_text(rng):
    digits = rng.randrange(1, 60)
    body = str(rng.randrange(1, 10)) + "".join(rng.choice("0123456789") for _ in range(digits - 1))
    point = rng.randrange(0, digits + 1)
    number = body[:point] + "." + body[point:] if point < digits else body
    exponent = rng.randrange(-180, 160)
    sign = rng.choice(["", "-", "+"])
    if rng.random() < 0.3:
        return "t:" + sign + number
    return "t:" + sign + number + rng.choice("eE") + str(exponent)


HAND_PICKED = [
    ("+", "r:0.1", "r:0.2"),
    ("*", "r:1.1", "r:1.1"),
    ("+", "i:1", "i:1"),
    ("-", "i:0", "i:1"),
    ("/", "i:1", "i:3"),
    ("/", "i:2", "i:3"),
    ("/", "i:-2", "i:3"),
    ("/", "i:1", "i:7"),
    ("/", "i:10", "i:4"),
    ("/", "i:1", "i:0"),
    ("/", "i:0", "i:0"),
    ("/", "r:0.5", "r:0.0"),
    ("/", "i:0", "i:5"),
    ("-", "r:0.3", "r:0.1"),
    ("*", "i:9223372036854775807", "i:9223372036854775807"),
    ("+", "i:-9223372036854775808", "i:-9223372036854775808"),
    ("+", "t:99999999999999999999999999999999999999", "i:1"),
    ("-", "t:100000000000000000000000000000000000000", "t:1"),
    ("+", "t:1", "t:1e-100"),
    ("-", "t:1", "t:1e-100"),
    ("+", "t:1", "t:5e-38"),
    ("+", "t:1", "t:4.9999e-38"),
    ("-", "t:1", "t:5e-39"),
    ("*", "t:9.99e164", "i:10"),
    ("*", "t:9.99e163", "i:10"),
    ("*", "r:1e100", "r:1e100"),
    ("/", "t:1e-128", "i:10"),
    ("/", "t:5e-128", "i:10"),
    ("/", "t:1e-128", "i:2"),
    ("*", "t:1.5e-128", "i:1"),
    ("*", "t:1.234567e-125", "i:1"),
    ("/", "t:1e-100", "t:1e100"),
    ("+", "r:1e300", "i:1"),
    ("+", "r:1e-300", "i:1"),
    ("+", "t:  2.50  ", "t:-0.5"),
    ("+", "t:.5", "t:5."),
    ("+", "t:-0", "i:0"),
    ("*", "t:-0", "i:5"),
    ("/", "t:123456789012345678901234567890123456789", "i:1"),
    ("/", "t:123456789012345678901234567890123456785", "i:1"),
    ("/", "t:-123456789012345678901234567890123456785", "i:1"),
    ("/", "i:2", "t:3e-150"),
    ("*", "t:1e164", "t:1"),
    ("*", "t:1e165", "t:1"),
    ("*", "t:12e163", "t:1"),
    ("+", "t:1e127", "t:1e-128"),
    ("-", "r:0.1", "r:0.1"),
    ("/", "r:1.0", "r:0.1"),
]


def main():
    rng = random.Random(20240611)
    rows = [case(*row) for row in HAND_PICKED]
    makers = [random_integer, random_real, random_text]
    for _ in range(2400):
        x = rng.choice(makers)(rng)
        y = rng.choice(makers)(rng)
        rows.append(case(rng.choice(sorted(OPERATIONS)), x, y))
    out = sys.stdout
    out.write("# operation\tX\tY\texact\tdouble  (made by make_decimal_cases.py)\n")
    for row in rows:
        out.write("\t".join(row) + "\n")


if __name__ == "__main__":
    main()
