#!/usr/bin/env python3
"""Prints each benchmark's ratio to its anchor.

A benchmark is named BM_<family>_<variant>[/arguments]. The anchor of a family is the benchmark
whose user counter "anchor" is 1 (it may time another program, such as sha256sum, itself). Every
other benchmark of the family with the same arguments is printed as "own speed / anchor speed":
by bytes_per_second or items_per_second when both report it, else by real time. Above 1 is
faster than the anchor.
"""
import json
import sys


# How a benchmark was timed is no part of what it measures: an anchor that times another program
# uses manual time while the runtime's own variant uses real time.
TIMING_SUFFIXES = ('real_time', 'manual_time', 'process_time')


def split(name):
    base, _, arguments = name.partition('/')
    family = base.rsplit('_', 1)[0] if '_' in base else base
    kept = [part for part in arguments.split('/') if part and part not in TIMING_SUFFIXES]
    return family, '/'.join(kept)


def rate(entry):
    for key in ('bytes_per_second', 'items_per_second'):
        if key in entry:
            return entry[key]
    return None


def main(paths):
    entries = []
    for path in paths:
        with open(path) as handle:
            entries.extend(e for e in json.load(handle).get('benchmarks', [])
                           if e.get('run_type', 'iteration') == 'iteration')
    anchors = {split(e['name']): e for e in entries if e.get('anchor') == 1}
    for entry in entries:
        if entry.get('anchor') == 1:
            continue
        anchor = anchors.get(split(entry['name']))
        if anchor is None:
            continue
        own, theirs = rate(entry), rate(anchor)
        ratio = own / theirs if own and theirs else anchor['real_time'] / entry['real_time']
        print(f"{entry['name']}: {ratio:.2f} x {anchor['name']}")


if __name__ == '__main__':
    main(sys.argv[1:])
