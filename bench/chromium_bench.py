# SPDX-License-Identifier: MIT
"""What the page benchmarks share: headless Chromium through its driver, the
kernel variants this processor has, and the native tool's best time."""
import os
import subprocess
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service


def start_chromium(script_timeout=900):
    options = webdriver.ChromeOptions()
    options.binary_location = '/usr/bin/chromium'
    for arg in ('--headless=new', '--no-sandbox', '--disable-dev-shm-usage'):
        options.add_argument(arg)
    driver = webdriver.Chrome(service=Service('/usr/bin/chromedriver'), options=options)
    driver.set_script_timeout(script_timeout)
    return driver


def variants():
    flags = open('/proc/cpuinfo').read()
    have = [v for v, flag in (('avx512', ' avx512bw'), ('avx2', ' avx2')) if flag in flags]
    return have + ['sse2', 'scalar']


def processor():
    return next(line.split(':', 1)[1].strip() for line in open('/proc/cpuinfo')
                if line.startswith('model name'))


def best_native(tool, args, kernels, rounds, cwd=None):
    """The best of ROUNDS wall times of the native tool, output to /dev/null."""
    env = dict(os.environ, PENNOVAR_KERNELS=kernels)
    best = None
    for _ in range(rounds):
        start = time.perf_counter()
        subprocess.run([str(tool), *args], cwd=cwd, env=env, stdout=subprocess.DEVNULL, check=False)
        took = time.perf_counter() - start
        best = took if best is None else min(best, took)
    return best
