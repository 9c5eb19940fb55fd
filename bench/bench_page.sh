#!/usr/bin/env bash
# Runs bench_page.exe in the project's Wine environment with the live hall's markup as the demo
# service serves it (rendered by the service's own code, no server needed).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=../scripts/wine-env.sh
. "$root/scripts/wine-env.sh"
zarvik_prepare_run --no-build
zarvik_session_start
work=$(mktemp -d "${TMPDIR:-/tmp}/zarvik-benchpage.XXXXXX")
trap 'rm -rf "$work"; zarvik_session_stop' EXIT
python3 - "$root/tools/demo-service" "$work/hall.html" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
import actions_login

class Service:
    routes = {}
    def route(self, path, handler): self.routes[path] = handler
    def route_prefix(self, prefix, handler): pass
    def switch(self, name, default=None): return default

class Request:
    query = {"opt": "Opt_bench"}
    local_address = "127.0.0.1"

service = Service()
actions_login.register(service)
with open(sys.argv[2], "wb") as f:
    f.write(service.routes["/gameLogin.action"](Request()).body)
PY
wine "$build_dir/bin/bench_page.exe" "$(winepath -w "$root/tools/demo-service")" \
  "$(winepath -w "$work/hall.html")"
