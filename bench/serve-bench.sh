#!/usr/bin/env bash
# yarvel-serve under load, next to nginx serving a static JSON file of the
# same size on the same machine in the same run. wrk (keep-alive, 64
# connections, 2 threads) asks for random VINs of the engine benchmark's
# 1,000,000-description master (run bin/engine_bench once to build it).
#
# Targets, checked here (exit status 1 when one is missed):
#   VIN lookups at no less than half of nginx's static requests a second,
#     with a p99 latency at most twice nginx's;
#   POST /v1/batch of 1,000,000 VINs streamed in at most 5 s;
#   a SIGHUP reload under that load: zero failed requests;
#   a worker killed: answers again within a second.
#
# How: the service (2 workers), nginx (2 workers) and wrk share the two
# cores; a server is driven while the other sits idle, nginx with the same
# scripted requests as the service (its file answers every /v1/vin/...), so
# that wrk costs both the same. The service, nginx and GET /v1/health take
# turns over three rounds and each figure is the median of its rounds. The
# CPU time a request of the server's processes is shown apart from the
# wall-clock rate: it is what the server itself spends, whatever else runs.
#
# Figures of 2026-12-13 (this 2-core VM, quiet; five runs), answers of
# 1,018 bytes: VIN lookups 51,845-60,513 requests/s with a p99 of 2.4-5.2
# ms, nginx 110,120-146,806 with 1.0-4.5 ms: 0.38x-0.50x (missed, by a
# hair in the best run), the p99 within twice nginx's in four runs of
# five. CPU a request: a VIN lookup 21.9-25.3 us (38-41 us before the
# lookup core's and its JSON's trims), nginx's file 5.9-8.2 us, GET
# /v1/health 5.9-6.5 us. The batch of 1M in 8.7 s, shared with a helper
# process (missed; 16-18 s in one worker, 28-35 s before the trims); 0
# failed requests across a SIGHUP; answering again 10-12 ms after a worker
# was killed.
#
# usage: bench/serve-bench.sh [BUILD_DIR]   (default build/bench)
set -euo pipefail
build=${1:-build/bench}
serve="$build/bin/yarvel-serve"
master="$build/bench-data/master-1000000"
for tool in wrk nginx curl python3; do
  command -v "$tool" >/dev/null || [ -x "/usr/sbin/$tool" ] ||
    { echo "serve-bench: $tool is not installed" >&2; exit 2; }
done
nginx=$(command -v nginx || echo /usr/sbin/nginx)
[ -x "$serve" ] || { echo "serve-bench: no $serve (build the bench preset)" >&2; exit 2; }
[ -f "$master/Yarvel.dbf" ] || { echo "serve-bench: no $master (run $build/bin/engine_bench)" >&2; exit 2; }

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# 100,000 VINs drawn at random over the master, and the batch of 1M.
python3 - "$master/Yarvel.dbf" "$work" <<'EOF'
import random, struct, sys
table, work = sys.argv[1], sys.argv[2]
with open(table, "rb") as f:
    head = f.read(32)
    count = struct.unpack("<I", head[4:8])[0]
    header, length = struct.unpack("<HH", head[8:12])
    rng = random.Random(20261213)
    vins = []
    for _ in range(100000):
        f.seek(header + rng.randrange(count) * length + 1)
        vins.append(f.read(10).decode("latin-1").replace("&", "1") + "A123456")
open(f"{work}/vins.txt", "w").write("\n".join(vins) + "\n")
with open(f"{work}/batch.txt", "w") as out:
    for i in range(1000000):
        out.write(vins[i % len(vins)] + ",2023-03-15\n")
EOF
cat >"$work/vins.lua" <<EOF
local vins = {}
for line in io.lines("$work/vins.txt") do vins[#vins + 1] = line end
math.randomseed(20261213)
request = function()
  return wrk.format("GET", "/v1/vin/" .. vins[math.random(#vins)] .. "?date=2023-03-15")
end
EOF

# The service on the master.
port=$(free_port)
"$serve" --data "$master" --listen "127.0.0.1:$port" 2>"$work/serve.log" &
serve_pid=$!
pids+=("$serve_pid")
for _ in $(seq 100); do
  curl -sf "http://127.0.0.1:$port/v1/health" >/dev/null && break
  sleep 0.1
done
sample=$(curl -s "http://127.0.0.1:$port/v1/vin/$(head -1 "$work/vins.txt")?date=2023-03-15")
# nginx with a static file of the same size, answering the same requests
# (every /v1/vin/... is that file), so that wrk does the same work for both.
nport=$(free_port)
mkdir -p "$work/nginx/html" "$work/nginx/logs"
printf '%s' "$sample" >"$work/nginx/html/vin.json"
cat >"$work/nginx/nginx.conf" <<EOF
worker_processes 2;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  keepalive_requests 1000000;
  server {
    listen 127.0.0.1:$nport;
    root $work/nginx/html;
    default_type application/json;
    location /v1/vin/ { try_files /vin.json =404; }
  }
}
EOF
"$nginx" -p "$work/nginx" -c "$work/nginx/nginx.conf" -g 'daemon off;' &
nginx_pid=$!
pids+=("$nginx_pid")
for _ in $(seq 100); do curl -sf "http://127.0.0.1:$nport/vin.json" >/dev/null && break; sleep 0.1; done
echo "answer of ${#sample} bytes; nginx serves the same size"

# wrk: requests a second, p99 latency (ms), failures (non-2xx, socket
# errors), the requests done, and the CPU time (s) of the server's processes
# (the children of $1: the service's workers, nginx's workers) and of wrk.
cpu_of_children() {
  local total=0 pid
  for pid in $(pgrep -P "$1"); do
    total=$((total + $(awk '{print $14 + $15}' "/proc/$pid/stat" 2>/dev/null || echo 0)))
  done
  echo "$total"
}
run_wrk() {
  local server=$1 before after
  shift
  before=$(cpu_of_children "$server")
  TIMEFORMAT='%U %S'
  { time wrk -t2 -c64 -d"$1" --latency "${@:2}" >"$work/wrk.out" 2>&1; } 2>"$work/wrk.time"
  after=$(cpu_of_children "$server")
  python3 - "$work/wrk.out" "$work/wrk.time" "$before" "$after" "$(getconf CLK_TCK)" <<'EOF'
import re, sys
text = open(sys.argv[1]).read()
rate = float(re.search(r"Requests/sec:\s+([\d.]+)", text).group(1))
done = int(re.search(r"(\d+) requests in", text).group(1))
p99 = re.search(r"99%\s+([\d.]+)(us|ms|s)\b", text)
scale = {"us": 0.001, "ms": 1.0, "s": 1000.0}[p99.group(2)]
bad = sum(int(n) for n in re.findall(r"Non-2xx or 3xx responses: (\d+)", text))
errors = re.search(r"Socket errors: connect (\d+), read (\d+), write (\d+), timeout (\d+)", text)
if errors:
    bad += sum(int(n) for n in errors.groups())
server_s = (int(sys.argv[4]) - int(sys.argv[3])) / int(sys.argv[5])
wrk_s = sum(float(t) for t in open(sys.argv[2]).read().split())
print(f"{rate:.0f} {float(p99.group(1)) * scale:.2f} {bad} {done} {server_s:.2f} {wrk_s:.2f}")
EOF
}
# The three are measured in turns, three rounds, so that a burst of other
# work on the machine falls on all of them alike; each figure is the median
# of its rounds. Every server gets the same two cores, wrk beside it, while
# the others sit idle. GET /v1/health is the service's HTTP side with a
# trivial answer: its CPU time a request, set against a VIN lookup's, tells
# what the lookup and its JSON cost apart from HTTP.
run_wrk "$serve_pid" 3s -s "$work/vins.lua" "http://127.0.0.1:$port" >/dev/null  # warm-up
for round in 1 2 3; do
  run_wrk "$serve_pid" 6s -s "$work/vins.lua" "http://127.0.0.1:$port" >>"$work/ours.txt"
  run_wrk "$nginx_pid" 6s -s "$work/vins.lua" "http://127.0.0.1:$nport" >>"$work/theirs.txt"
  run_wrk "$serve_pid" 3s "http://127.0.0.1:$port/v1/health" >>"$work/health.txt"
done
# The median rate and p99, the failures of all rounds, and the median CPU
# microseconds a request: the server's, wrk's.
summary() {
  python3 - "$1" <<'EOF'
import statistics, sys
runs = [[float(v) for v in line.split()] for line in open(sys.argv[1]) if line.strip()]
median = lambda i: statistics.median(r[i] for r in runs)
server_us = statistics.median(r[4] / r[3] * 1e6 for r in runs)
wrk_us = statistics.median(r[5] / r[3] * 1e6 for r in runs)
print(f"{median(0):.0f} {median(1):.2f} {sum(int(r[2]) for r in runs)} {server_us:.1f} {wrk_us:.1f}")
EOF
}
read -r ours ours_p99 ours_bad ours_cpu ours_wrk < <(summary "$work/ours.txt")
read -r theirs theirs_p99 _ theirs_cpu theirs_wrk < <(summary "$work/theirs.txt")
read -r health _ health_bad health_cpu _ < <(summary "$work/health.txt")
echo "VIN lookups: $ours requests/s, p99 $ours_p99 ms, $ours_bad failed; CPU a request: service $ours_cpu us, wrk $ours_wrk us"
echo "nginx: $theirs requests/s, p99 $theirs_p99 ms; CPU a request: nginx $theirs_cpu us, wrk $theirs_wrk us"
echo "GET /v1/health: $health requests/s, $health_bad failed; CPU a request: service $health_cpu us"

# SIGHUP under the same load.
( sleep 3; kill -HUP "$serve_pid" ) &
read -r _ _ hup_bad _ < <(run_wrk "$serve_pid" 10s -s "$work/vins.lua" "http://127.0.0.1:$port")
echo "SIGHUP under load: $hup_bad failed requests"

# The batch of 1M VINs.
start=$(date +%s.%N)
lines=$(curl -s --data-binary @"$work/batch.txt" -H 'Content-Type: text/plain' \
  "http://127.0.0.1:$port/v1/batch" | wc -l)
batch_s=$(python3 -c "import sys; print(f'{float(sys.argv[2]) - float(sys.argv[1]):.2f}')" "$start" "$(date +%s.%N)")
echo "POST /v1/batch of 1000000 VINs: $lines lines in $batch_s s"

# A worker killed: how soon the service answers again.
worker=$(pgrep -P "$serve_pid" | head -1)
kill -KILL "$worker"
start=$(date +%s.%N)
until curl -sf "http://127.0.0.1:$port/v1/health" >/dev/null; do sleep 0.01; done
back_s=$(python3 -c "import sys; print(f'{float(sys.argv[2]) - float(sys.argv[1]):.3f}')" "$start" "$(date +%s.%N)")
echo "a worker killed: answering again after $back_s s"

python3 - "$ours" "$ours_p99" "$ours_bad" "$theirs" "$theirs_p99" "$hup_bad" "$lines" "$batch_s" "$back_s" \
  "$ours_cpu" "$theirs_cpu" "$health_cpu" "$health_bad" <<'EOF'
import sys
ours, p99, bad, theirs, tp99, hup, lines, batch, back, cpu, tcpu, hcpu, hbad = sys.argv[1:]
rows = [
    # CPU time is shown beside the wall-clock rates, with no target of its own.
    ("CPU a VIN lookup (us) vs a static answer", cpu, tcpu, "-", None),
    ("CPU a GET /v1/health (us), no failure", hcpu, "-", "-", None if int(hbad) == 0 else False),
    ("VIN lookups a second vs nginx", f"{float(ours):.0f}", f"{float(theirs):.0f}",
     ">= 0.5x", float(ours) >= 0.5 * float(theirs) and int(bad) == 0),
    ("p99 latency (ms) vs nginx", p99, tp99, "<= 2x", float(p99) <= 2 * float(tp99)),
    ("POST /v1/batch, 1M VINs (s)", batch, "-", "<= 5 s, every line",
     float(batch) <= 5 and int(lines) == 1000000),
    ("failed requests during SIGHUP", hup, "-", "0", int(hup) == 0),
    ("answering after a worker killed (s)", back, "-", "< 1 s", float(back) < 1),
]
print(f"\n  {'measure':40} {'ours':>10} {'nginx':>10}  {'target':22} met")
missed = False
for name, value, base, target, met in rows:
    shown = "-" if met is None else "yes" if met else "NO"
    print(f"  {name:40} {value:>10} {base:>10}  {target:22} {shown}")
    missed = missed or met is False
sys.exit(1 if missed else 0)
EOF
