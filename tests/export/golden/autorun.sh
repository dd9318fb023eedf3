#!/bin/sh
# Starts the VexaLumora viewer on this medium.
cd "$(dirname "$0")" || exit 1
exec ./Lumora
