# How a pyenv shim is told, for the scripts beside this one to source:
# pyenv's shims hand their name to pyenv's own exec; told by reading, never
# by running (a shim takes a lock, and on a busy machine can hang).
is_shim() {
    head -c 4096 "$1" 2>/dev/null | grep -qF 'libexec/pyenv" exec'
}
