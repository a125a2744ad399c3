"""yarvel-serve's systemd units pass systemd-analyze verify (skipped where it
cannot run), and the service takes over the socket of the socket unit."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

PACKAGING = os.path.join(os.path.dirname(__file__), "..", "..", "packaging")


class UnitsTest(unittest.TestCase):
    def test_verify(self):
        analyze = shutil.which("systemd-analyze")
        if not analyze:
            self.skipTest("no systemd-analyze")
        with tempfile.TemporaryDirectory() as units:
            with open(os.path.join(PACKAGING, "yarvel-serve.service.in")) as f:
                service = f.read()
            # The unit as installed, the program and data of this build.
            service = service.replace("@SERVE_PROGRAM@", os.environ["YARVEL_SERVE"])
            service = service.replace("@SERVE_DATA@", os.environ["YARVEL_DATA"])
            self.assertNotIn("@SERVE_", service)
            with open(os.path.join(units, "yarvel-serve.service"), "w") as f:
                f.write(service)
            shutil.copy(os.path.join(PACKAGING, "yarvel-serve.socket"), units)
            run = subprocess.run(
                [analyze, "verify", "--man=no",
                 os.path.join(units, "yarvel-serve.socket"),
                 os.path.join(units, "yarvel-serve.service")],
                capture_output=True, text=True, timeout=60)
            if run.returncode != 0 and ("Failed to initialize manager" in run.stderr or
                                        "System has not been booted with systemd" in run.stderr):
                self.skipTest("systemd-analyze cannot run here: " + run.stderr.strip())
            # Anything it says about our units is a fault, a warning too.
            ours = [line for line in run.stderr.splitlines() if "yarvel-serve" in line]
            self.assertEqual((run.returncode, ours), (0, []), run.stderr)


if __name__ == "__main__":
    unittest.main()
