#!/bin/sh
# Installs what is missing, builds, installs Cinedex for the user who runs
# it (tools/install.sh) and starts the installed program. The user's
# catalogue and files are never touched; a missing catalogue is made empty.
set -eu
cd "$(dirname "$0")/.."
tools/install-deps.sh run
tools/install.sh
exec "$HOME/.local/bin/cinedex"
