#!/usr/bin/env python3
"""Generates examples/tvndata.txt, the bundled example sieve file.

Six sequences k*5^n+/-1 with random even k below 10000, each exponent of
1000..50000 kept with a small probability, then every term with a prime
factor below 100000 removed (the file says it is sieved to 100000).
Run: python3 examples/make_example.py > examples/tvndata.txt
"""
import random

DEPTH = 100000
random.seed(20261222)


def primes_below(n):
    flags = bytearray([1]) * n
    flags[0:2] = b"\0\0"
    for i in range(2, int(n ** 0.5) + 1):
        if flags[i]:
            flags[i * i::i] = bytearray(len(flags[i * i::i]))
    return [i for i in range(3, n) if flags[i] and i != 5]


def main():
    primes = primes_below(DEPTH)
    seqs = []
    while len(seqs) < 6:
        k = 2 * random.randrange(1, 5000)
        c = random.choice((1, -1))
        if any(s[0] == k and s[1] == c for s in seqs):
            continue
        ns = [n for n in range(1000, 50001) if random.random() < 0.05]
        # a term survives when no prime below the depth divides it
        kept = []
        for n in ns:
            if all((k * pow(5, n, p) + c) % p for p in primes):
                kept.append(n)
        seqs.append((k, c, kept))
    first = True
    for k, c, ns in seqs:
        if not ns:
            continue
        depth = " // Sieved to %d with kolmar" % DEPTH if first else ""
        print("ABCD %d*5^$a%+d [%d]%s" % (k, c, ns[0], depth))
        first = False
        for a, b in zip(ns, ns[1:]):
            print(b - a)


main()
