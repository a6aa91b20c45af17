#!/usr/bin/env python3
"""Real benchmark pairs through the checker: a failing anchor and a wrong result fail the run."""
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

CHECKER = pathlib.Path(__file__).resolve().parents[2] / 'scripts' / 'bench_check.py'


def check(program, name, path=None):
    environment = dict(os.environ)
    if path is not None:
        environment['PATH'] = path
    done = subprocess.run([sys.executable, str(CHECKER), '--smoke', '--program', program, name],
                          capture_output=True, text=True, env=environment)
    return done.returncode, done.stdout + done.stderr


class RealPairs(unittest.TestCase):
    def test_unpack_without_xorriso_on_path_fails_with_the_reason(self):
        with tempfile.TemporaryDirectory() as folder:
            # The image is still made; only the anchor's tool is missing.
            os.symlink(shutil.which('genisoimage'), os.path.join(folder, 'genisoimage'))
            code, output = check(os.environ['BENCH_DISC'], 'Unpack', path=folder)
        self.assertEqual(code, 2, output)
        self.assertRegex(output, r'Unpack .* error: the anchor BM_Unpack_Xorriso failed: '
                                 r"xorriso couldn't be started: No such file or directory")

    def test_a_wrong_result_fails_its_check(self):
        # (program, check, exit code, text)
        cases = [
            ('BENCH_DISPATCH', 'DispatchPath', 0, 'DispatchPath'),
            ('BENCH_DISPATCH_WRONG_RESULT', 'DispatchPath', 2,
             'the benchmark BM_DispatchPath_TranslatedFunction failed: wrong result: '
             'the functions called differs'),
            ('BENCH_DISPATCH_WRONG_RESULT', 'Lookup/UnorderedMap', 2,
             'the benchmark BM_Lookup_FunctionMap failed: wrong result: the functions found'),
        ]
        for program, name, expected, text in cases:
            with self.subTest(program=program, check=name):
                code, output = check(os.environ[program], name)
                self.assertEqual(code, expected, output)
                self.assertIn(text, output)


if __name__ == '__main__':
    unittest.main()
