#!/usr/bin/env python3
"""Writes the description of a generated publication of N rich-text notes (RTF bodies of running
text, as bench_word_index_tables makes for its big index: 150 to 850 words a note drawn by rank
from 30,000 made-up words, P(rank r) ~ 1/r), for `fmtool pub-build` and then
`fmtool search PUB --save-index STEM WORD` (the build's peak memory, its files).

    bench/search/big_pubdesc.py 2000 > /tmp/big2000.pubdesc
    build-rel/tools/fmtool/fmtool pub-build /tmp/big2000.pubdesc /tmp/big2000.fmp
"""
import bisect
import random
import sys


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 2000
    rng = random.Random(2026)
    vocabulary = ["the", "and", "a", "of", "to", "is", "in", "it", "for", "that",
                  "was", "with", "on", "as", "you", "this", "at", "by", "not", "are"]
    syllables = ["ka", "ro", "mi", "ten", "sa", "lo", "ver", "den", "po", "ri", "gar", "ne",
                 "tu", "bel", "an", "mor", "is", "che", "pla", "nt", "el", "wa", "ter", "os"]
    seen = set(vocabulary)
    while len(vocabulary) < 30000:
        w = "".join(rng.choice(syllables) for _ in range(rng.randint(1, 4)))
        if w not in seen:
            seen.add(w)
            vocabulary.append(w)
    cumulative, total = [], 0.0
    for r in range(len(vocabulary)):
        total += 1.0 / (r + 1)
        cumulative.append(total)
    out = sys.stdout
    out.write("version = 4.0\nfirst-note = 1\n")
    for note in range(1, count + 1):
        words, start = [], True
        for _ in range(rng.randint(150, 850)):
            w = vocabulary[min(bisect.bisect_left(cumulative, rng.uniform(0, total)), len(vocabulary) - 1)]
            if start:
                w = w[0].upper() + w[1:]
            start = rng.randrange(12) == 0
            words.append(w + (". " if start else (", " if rng.randrange(9) == 0 else " ")))
        out.write("[note]\nlevel = 0\nid = %d\ntitle = Note %d\ntype = rich-text\nbody-format = rtf\n" % (note, note))
        out.write("body = text:{\\\\rtf1\\\\ansi %s\\\\par}\n" % "".join(words).strip())


if __name__ == "__main__":
    main()
