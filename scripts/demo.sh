#!/usr/bin/env bash
# Builds the tool and runs its main job on the bundled example.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target gifktz
./build/default/cli/gifktz dump examples/example.gif
