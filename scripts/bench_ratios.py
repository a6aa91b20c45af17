#!/usr/bin/env python3
"""Prints each benchmark's ratio to its anchor.

Benchmarks share a family when their names agree before the first '/' once the part after the
last '_' is dropped, e.g. BM_lookup_dense and BM_lookup_unordered_map are family "BM_lookup"
only if written BM_lookup_dense and BM_lookup_map. A benchmark marks itself as the anchor with
the user counter "anchor" = 1. A benchmark with the counter "bytes_per_second" or
"items_per_second" is compared by rate (higher is better); otherwise by real time, as
anchor time / own time, so that a ratio above 1 is always faster than the anchor.
External anchors (another program's measured rate) are reported by the benchmark itself through
the counter "external_rate": the ratio is then own rate / external rate.
"""
import json
import sys


def family(name):
    base = name.split('/')[0]
    return base.rsplit('_', 1)[0] if '_' in base else base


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
    anchors = {}
    for entry in entries:
        if entry.get('anchor') == 1:
            anchors[(family(entry['name']), '/'.join(entry['name'].split('/')[1:]))] = entry
    for entry in entries:
        name = entry['name']
        if 'external_rate' in entry and rate(entry):
            print(f"{name}: {rate(entry) / entry['external_rate']:.2f} x the external tool")
            continue
        if entry.get('anchor') == 1:
            continue
        key = (family(name), '/'.join(name.split('/')[1:]))
        anchor = anchors.get(key)
        if anchor is None:
            continue
        own, theirs = rate(entry), rate(anchor)
        if own and theirs:
            ratio = own / theirs
        else:
            ratio = anchor['real_time'] / entry['real_time']
        print(f"{name}: {ratio:.2f} x {anchor['name']}")


if __name__ == '__main__':
    main(sys.argv[1:])
