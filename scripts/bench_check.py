#!/usr/bin/env python3
"""Runs the declared benchmark checks and holds each one to its target.

Every benchmark program declares its checks beside its benchmarks (bench/support/check.h) and
prints them with --list_checks. A check pairs the runtime's benchmark with its anchor; both run
as interleaved repetitions in one process, each repetition gives one ratio (throughput over the
anchor's, or time over the anchor's), and the median of those ratios must meet the target.

Prints one line a check: name, median ratio, its spread (min-max), target and verdict. Exits 0
when every check met its target, 1 when one fell short, 2 when one couldn't run (a benchmark or
an anchor that failed, was missing or produced a wrong result) or the request was wrong.
With --smoke every check runs once, briefly: results are checked, targets are not.
"""
import argparse
import json
import math
import pathlib
import re
import statistics
import subprocess
import sys
from dataclasses import dataclass, field

# Parts Google Benchmark adds to a name for how it was run, not for what it measures.
RUN_PARTS = re.compile(r'^(real_time|manual_time|process_time|iterations:\d+|repeats:\d+|'
                       r'threads:\d+|min_time:[^/]+|min_warmup_time:[^/]+)$')
RUN_PARTS_PATTERN = ('(/(real_time|manual_time|process_time|iterations:[0-9]+|repeats:[0-9]+|'
                     'threads:[0-9]+|min_time:[^/]+|min_warmup_time:[^/]+))*')
MINIMUM_REPETITIONS = 5
SECONDS_PER_UNIT = {'ns': 1e-9, 'us': 1e-6, 'ms': 1e-3, 's': 1.0}


@dataclass
class Check:
    name: str
    benchmark: str
    anchor: str
    measure: str  # "throughput" or "time"
    low: float = -math.inf
    high: float = math.inf
    repetitions: int = MINIMUM_REPETITIONS
    program: str = ''

    @staticmethod
    def from_json(declared, program):
        return Check(name=declared['name'], benchmark=base_name(declared['benchmark']),
                     anchor=base_name(declared['anchor']), measure=declared['measure'],
                     low=-math.inf if declared.get('low') is None else declared['low'],
                     high=math.inf if declared.get('high') is None else declared['high'],
                     repetitions=declared.get('repetitions', MINIMUM_REPETITIONS),
                     program=program)


@dataclass
class Row:
    name: str
    check: Check = None
    ratios: list = field(default_factory=list)
    verdict: str = 'error'  # "ok", "short", "error", or "ran" in a smoke run
    reason: str = ''


def base_name(name):
    first, *rest = name.split('/')
    return '/'.join([first] + [part for part in rest if not RUN_PARTS.match(part)])


def ere_escape(text):
    return re.sub(r'([.\[\]()*+?{}|^$\\])', r'\\\1', text)


def filter_for(check):
    names = '|'.join(ere_escape(n) for n in (check.benchmark, check.anchor))
    return f'^({names}){RUN_PARTS_PATTERN}$'


def seconds(entry):
    """Time per iteration on the clock the benchmark is timed by."""
    name = entry['name']
    wall = '/real_time' in name or '/manual_time' in name
    value = entry['real_time'] if wall else entry['cpu_time']
    return value * SECONDS_PER_UNIT[entry.get('time_unit', 'ns')]


def ratio(check, own, anchor):
    if check.measure == 'time':
        return seconds(own) / seconds(anchor)
    for key in ('bytes_per_second', 'items_per_second'):
        if key in own and key in anchor:
            return own[key] / anchor[key]
    return seconds(anchor) / seconds(own)


def describe_target(check):
    unit = '×' if check.measure == 'throughput' else '× time'
    if math.isinf(check.low) and math.isinf(check.high):
        return 'none'
    if math.isinf(check.high):
        return f'≥ {check.low:g}{unit}'
    if math.isinf(check.low):
        return f'≤ {check.high:g}{unit}'
    return f'{check.low:g}–{check.high:g}{unit}'


def evaluate(check, entries, smoke=False):
    """The row of one check from the JSON entries of its run."""
    row = Row(check.name, check)
    runs = [e for e in entries if e.get('run_type', 'iteration') == 'iteration']
    sides = {}
    problems = []
    for role, name in (('benchmark', check.benchmark), ('anchor', check.anchor)):
        mine = [e for e in runs if base_name(e['name']) == name]
        failed = next((e for e in mine if e.get('error_occurred')), None)
        if failed is not None:
            problems.append(f"the {role} {name} failed: {failed.get('error_message', '')}")
        elif not mine:
            problems.append(f'the {role} {name} did not run')
        sides[role] = {e.get('repetition_index', 0): e for e in mine}
    if problems:
        row.reason = '; '.join(problems)
        return row
    indices = sorted(set(sides['benchmark']) & set(sides['anchor']))
    row.ratios = [ratio(check, sides['benchmark'][i], sides['anchor'][i]) for i in indices]
    if smoke:
        row.verdict = 'ran'
        return row
    median = statistics.median(row.ratios)
    row.verdict = 'ok' if check.low <= median <= check.high else 'short'
    return row


def format_row(row):
    target = describe_target(row.check) if row.check else ''
    if not row.ratios:
        figures = f"{'–':>6} {'':13}"
    else:
        spread = f'({min(row.ratios):.2f}–{max(row.ratios):.2f})'
        figures = f'{statistics.median(row.ratios):6.2f} {spread:13}'
    verdict = f'error: {row.reason}' if row.verdict == 'error' else row.verdict
    return f'{row.name:<22} {figures} target {target:<14} {verdict}'


def exit_code(rows):
    if any(row.verdict == 'error' for row in rows):
        return 2
    if any(row.verdict == 'short' for row in rows):
        return 1
    return 0


def run_program(arguments):
    """stdout of a benchmark program, or the reason it gave none."""
    try:
        done = subprocess.run(arguments, capture_output=True, text=True)
    except OSError as error:
        return None, f'{arguments[0]} could not be started: {error.strerror}'
    if done.returncode != 0:
        said = done.stderr.strip().splitlines()
        last = f': {said[-1]}' if said else ''
        return None, f'{pathlib.Path(arguments[0]).name} exited with status {done.returncode}{last}'
    return done.stdout, None


def declared_checks(program):
    """The program's checks and the benchmarks it registers, or an error row."""
    name = pathlib.Path(program).name
    listed, reason = run_program([program, '--list_checks'])
    if reason:
        return [], set(), Row(name, reason=f'could not list its checks: {reason}')
    registered, reason = run_program([program, '--benchmark_list_tests=true'])
    if reason:
        return [], set(), Row(name, reason=f'could not list its benchmarks: {reason}')
    checks = [Check.from_json(json.loads(line), program) for line in listed.splitlines() if line]
    return checks, {base_name(line) for line in registered.splitlines() if line}, None


def run_check(check, smoke):
    repetitions = 1 if smoke else max(check.repetitions, MINIMUM_REPETITIONS)
    arguments = [check.program, f'--benchmark_filter={filter_for(check)}',
                 '--benchmark_format=json', f'--benchmark_repetitions={repetitions}']
    if repetitions > 1:
        arguments.append('--benchmark_enable_random_interleaving=true')
    if smoke:
        arguments.append('--benchmark_min_time=0.01')
    output, reason = run_program(arguments)
    if reason:
        return Row(check.name, check, reason=reason)
    try:
        entries = json.loads(output).get('benchmarks', [])
    except json.JSONDecodeError as error:
        return Row(check.name, check, reason=f'its output is not JSON: {error}')
    return evaluate(check, entries, smoke)


def selected(check, names):
    return not names or any(check.name == n or check.name.startswith(n + '/') for n in names)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--build', default='build/default', help='the build folder')
    parser.add_argument('--program', action='append', default=[],
                        help='run this benchmark program instead of those of the build')
    parser.add_argument('--smoke', action='store_true',
                        help='run every check once, briefly, and check results but not targets')
    parser.add_argument('names', nargs='*', help='checks to run (a name or the part before a "/")')
    options = parser.parse_args(argv)

    programs = options.program or sorted(
        str(p) for p in pathlib.Path(options.build).glob('bench/*/bench_*')
        if p.is_file() and p.stat().st_mode & 0o111)
    if not programs:
        print(f'bench: no benchmark programs in {options.build}/bench', file=sys.stderr)
        return 2

    rows, checks = [], []
    for program in programs:
        declared, registered, failure = declared_checks(program)
        if failure:
            rows.append(failure)
            continue
        checks.extend(declared)
        if not options.names:
            paired = {name for c in declared for name in (c.benchmark, c.anchor)}
            rows.extend(Row(name, reason=f'no check in {pathlib.Path(program).name} names it')
                        for name in sorted(registered - paired))

    seen = set()
    for check in checks:
        if check.name in seen:
            rows.append(Row(check.name, check, reason='two checks have this name'))
        seen.add(check.name)
    unknown = [n for n in options.names if not any(selected(c, [n]) for c in checks)]
    if unknown:
        print(f"bench: no check is named {', '.join(unknown)}", file=sys.stderr)
        return 2

    for row in rows:
        print(format_row(row), flush=True)
    for check in checks:
        if selected(check, options.names):
            row = run_check(check, options.smoke)
            rows.append(row)
            print(format_row(row), flush=True)

    short = sum(row.verdict == 'short' for row in rows)
    failed = sum(row.verdict == 'error' for row in rows)
    if failed or short:
        print(f'bench: {short} short of their targets, {failed} could not run', file=sys.stderr)
    return exit_code(rows)


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
