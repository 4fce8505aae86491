#!/usr/bin/env bash
# Builds the tool and runs its main job on the bundled example: prints the GIF's info, then
# writes its frames, as a viewer shows them, as PNGs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target gifktz
gifktz=./build/default/cli/gifktz
frames=build/demo-frames
"$gifktz" info examples/example.gif
rm -rf "$frames"
"$gifktz" frames examples/example.gif -o "$frames" --composite
echo "demo: $(ls "$frames" | wc -l) composited frames written to $frames/ ($(ls "$frames" | tr '\n' ' ' | sed 's/ $//'))"
