#!/usr/bin/env python3
"""The benchmark checker fed recorded results: its lines and exit codes."""
import json
import os
import pathlib
import stat
import subprocess
import sys
import tempfile
import textwrap
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / 'scripts'))
import bench_check  # noqa: E402

CHECKER = pathlib.Path(bench_check.__file__)


def run(name, rate=None, time=None, unit='ns', repetition=0, **extra):
    entry = {'name': name, 'run_type': 'iteration', 'repetition_index': repetition,
             'real_time': time or 1.0, 'cpu_time': time or 1.0, 'time_unit': unit}
    if rate is not None:
        entry['bytes_per_second'] = rate
    entry.update(extra)
    return entry


def failed(name, message):
    return run(name, error_occurred=True, error_message=message)


def throughput(low=None, high=None):
    return bench_check.Check.from_json({'name': 'Copy', 'benchmark': 'BM_Copy_Runtime',
                                        'anchor': 'BM_Copy_Memmove', 'measure': 'throughput',
                                        'low': low, 'high': high}, 'bench_x')


def time(low=None, high=None):
    return bench_check.Check.from_json({'name': 'Path', 'benchmark': 'BM_Path_Runtime/real_time',
                                        'anchor': 'BM_Path_Dense', 'measure': 'time',
                                        'low': low, 'high': high}, 'bench_x')


def repetitions(own_rates, anchor_rate=100.0):
    entries = []
    for i, own in enumerate(own_rates):
        entries.append(run('BM_Copy_Runtime', rate=own, repetition=i))
        entries.append(run('BM_Copy_Memmove', rate=anchor_rate, repetition=i))
    return entries


class RecordedResults(unittest.TestCase):
    # (what, check, entries, smoke, verdict, texts the line holds, exit code)
    CASES = [
        ('median meets a lower bound despite one slow repetition',
         throughput(low=0.8), repetitions([90, 95, 40, 85, 99]), False, 'ok',
         ['0.90', '(0.40–0.99)', '≥ 0.8×', ' ok'], 0),
        ('median short of a lower bound', throughput(low=0.8),
         repetitions([70, 79, 95, 60, 75]), False, 'short', ['0.75', '(0.60–0.95)', 'short'], 1),
        ('median above a range', throughput(low=0.9, high=1.1), repetitions([120, 125, 118]),
         False, 'short', ['1.20', '0.9–1.1×', 'short'], 1),
        ('median below a range', throughput(low=0.9, high=1.1), repetitions([80, 85, 88]),
         False, 'short', ['0.85', 'short'], 1),
        ('median inside a range', throughput(low=0.9, high=1.1), repetitions([95, 101, 104]),
         False, 'ok', ['1.01', ' ok'], 0),
        ('time ratio across time units and timing suffixes', time(high=2.0),
         [run('BM_Path_Runtime/real_time', time=3.0, unit='us'),
          run('BM_Path_Dense', time=2000.0, unit='ns')], False, 'ok', ['1.50', '≤ 2× time'], 0),
        ('time ratio over its bound', time(high=2.0),
         [run('BM_Path_Runtime/real_time', time=5.0), run('BM_Path_Dense', time=2.0)], False,
         'short', ['2.50', 'short'], 1),
        ('no target is shown and never short', throughput(), repetitions([1, 2, 3]), False, 'ok',
         ['0.02', 'target none', ' ok'], 0),
        ('anchor row missing', throughput(low=0.8),
         [run('BM_Copy_Runtime', rate=100.0)], False, 'error',
         ['error: the anchor BM_Copy_Memmove did not run'], 2),
        ('anchor failed with its reason', throughput(low=0.8),
         [run('BM_Copy_Runtime', rate=100.0),
          failed('BM_Copy_Memmove', 'xorriso could not be started: No such file')], False,
         'error', ['the anchor BM_Copy_Memmove failed: xorriso could not be started'], 2),
        ('benchmark did not run', throughput(low=0.8), [run('BM_Copy_Memmove', rate=100.0)],
         False, 'error', ['the benchmark BM_Copy_Runtime did not run'], 2),
        ('benchmark with a wrong result', throughput(low=0.8),
         [failed('BM_Copy_Runtime', 'wrong result: the copy differs'),
          run('BM_Copy_Memmove', rate=100.0)], False, 'error',
         ['the benchmark BM_Copy_Runtime failed: wrong result: the copy differs'], 2),
        ('aggregates and other arguments are not repetitions', throughput(low=0.8),
         repetitions([90]) + [run('BM_Copy_Runtime_median', rate=1.0, run_type='aggregate'),
                              run('BM_Copy_Runtime/64', rate=1.0)], False, 'ok', ['0.90'], 0),
        ('a smoke run holds no target', throughput(low=0.8), repetitions([10]), True, 'ran',
         ['0.10', ' ran'], 0),
        ('a smoke run still fails a missing anchor', throughput(low=0.8),
         [run('BM_Copy_Runtime', rate=1.0)], True, 'error', ['did not run'], 2),
    ]

    def test_cases(self):
        for what, check, entries, smoke, verdict, texts, code in self.CASES:
            with self.subTest(what):
                row = bench_check.evaluate(check, entries, smoke)
                line = bench_check.format_row(row)
                self.assertEqual(row.verdict, verdict, line)
                self.assertTrue(line.startswith(check.name + ' '), line)
                for text in texts:
                    self.assertIn(text, line)
                self.assertEqual(bench_check.exit_code([row]), code)

    def test_one_failure_decides_the_exit_over_passing_checks(self):
        ok = bench_check.evaluate(throughput(low=0.8), repetitions([100]))
        short = bench_check.evaluate(throughput(low=0.8), repetitions([10]))
        missing = bench_check.evaluate(throughput(low=0.8), [])
        self.assertEqual(bench_check.exit_code([ok, short, ok]), 1)
        self.assertEqual(bench_check.exit_code([ok, short, missing]), 2)


# A stand-in benchmark program: its checks, its benchmarks and its JSON come from a spec file.
PROGRAM = textwrap.dedent('''\
    #!{python}
    import json, sys
    spec = json.load(open({spec!r}))
    if '--list_checks' in sys.argv:
        for check in spec['checks']:
            print(json.dumps(check))
    elif '--benchmark_list_tests=true' in sys.argv:
        print('\\n'.join(spec['registered']))
    elif spec.get('crash'):
        sys.exit(spec['crash'])
    else:
        print(json.dumps({{'benchmarks': spec['results']}}))
''')


class WholeRuns(unittest.TestCase):
    CHECK = {'name': 'Copy/64KiB', 'benchmark': 'BM_Copy_Runtime/65536',
             'anchor': 'BM_Copy_Memmove/65536', 'measure': 'throughput', 'low': 0.8,
             'high': None, 'repetitions': 5}

    def run_checker(self, spec, *names):
        with tempfile.TemporaryDirectory() as folder:
            path = pathlib.Path(folder)
            (path / 'spec.json').write_text(json.dumps(spec))
            program = path / 'bench_fake'
            program.write_text(PROGRAM.format(python=sys.executable, spec=str(path / 'spec.json')))
            program.chmod(program.stat().st_mode | stat.S_IXUSR)
            done = subprocess.run([sys.executable, str(CHECKER), '--program', str(program),
                                   *names], capture_output=True, text=True)
            return done.returncode, done.stdout + done.stderr

    def spec(self, **changes):
        spec = {'checks': [self.CHECK],
                'registered': ['BM_Copy_Runtime/65536', 'BM_Copy_Memmove/65536'],
                'results': [run('BM_Copy_Runtime/65536', rate=90.0),
                            run('BM_Copy_Memmove/65536', rate=100.0)]}
        spec.update(changes)
        return spec

    def test_runs(self):
        # (what, spec, names, exit code, texts the output holds)
        cases = [
            ('a check that holds', self.spec(), [], 0, ['Copy/64KiB', '0.90', ' ok']),
            ('a check chosen by the part before "/"', self.spec(), ['Copy'], 0, ['Copy/64KiB']),
            ('a name no check has', self.spec(), ['Copies'], 2, ['no check is named Copies']),
            ('a program that crashes', self.spec(crash=3), [], 2,
             ['Copy/64KiB', 'error: bench_fake exited with status 3']),
            ('a benchmark no check names',
             self.spec(registered=['BM_Copy_Runtime/65536', 'BM_Copy_Memmove/65536',
                                   'BM_Lonely']), [], 2,
             ['BM_Lonely', 'error: no check in bench_fake names it']),
            ('two checks of one name', self.spec(checks=[self.CHECK, self.CHECK]), [], 2,
             ['two checks have this name']),
        ]
        for what, spec, names, code, texts in cases:
            with self.subTest(what):
                returned, output = self.run_checker(spec, *names)
                self.assertEqual(returned, code, output)
                for text in texts:
                    self.assertIn(text, output)


if __name__ == '__main__':
    unittest.main()
