# shellcheck shell=bash disable=SC2154,SC2034  # "Expects" names what scripts/demo.sh sets; it reads what this file sets
# Sourced by scripts/demo.sh --windows: the Windows program under Wine, in a
# Wine prefix of the demo's own ($demo/wine-prefix, made anew on every run;
# never ~/.wine), set up as an administrator's Windows machine would be:
#   - reporting Windows 10 (cmake/windows/WinePrefix.cmake, as the tests'
#     prefixes);
#   - the demo's CA among the machine's trusted roots (trust-root-ca.exe),
#     where WinHTTP looks; WinHTTP checks revocation, so the server's
#     certificate names a CRL served on loopback (tests/wine/test-ca.sh);
#   - the software key as the system's webauthn.dll (system32, where the
#     program looks for it);
#   - the program with its resources in Program Files, and the virtual token
#     as krym.dll beside it, where an administrator places the maker's
#     module library;
#   - the settings in the registry: the server URL machine-wide, where the
#     installer writes it, and the security-officer PIN in the user's key.
# Expects: $root, $winbuild (the Windows build tree), $demo.

demo_wine_product="Veltaris Device Enroller"

# A path of this machine as a Windows program sees it (drive Z: is the root).
demo_wine_path() {
  local path=${1//\//\\}
  printf 'Z:%s' "$path"
}

# The prefix, with the CA that demo_wine_make_ca made among its trusted roots,
# the software key and the program; sets logdir to where the program writes
# its log files.
demo_wine_prepare() {
  export WINEPREFIX=$demo/wine-prefix WINEDEBUG=-all
  # No Mono and Gecko installers; no menu entries on the desktop of the user
  # who runs the demo.
  export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
  cmake -DWINE="$(command -v wine)" -DPREFIX="$WINEPREFIX" -P "$root/cmake/windows/WinePrefix.cmake" ||
    demo_fail "could not make the Wine prefix $WINEPREFIX"
  wine "$winbuild/bin/trust-root-ca.exe" "$(demo_wine_path "$demo/ca/ca.pem")" ||
    demo_fail "could not add the demo CA to the prefix's trusted roots"
  cp "$winbuild/lib/webauthn-soft/webauthn.dll" "$WINEPREFIX/drive_c/windows/system32/"
  demo_wine_program_dir=$WINEPREFIX/drive_c/Program\ Files/$demo_wine_product
  mkdir -p "$demo_wine_program_dir"
  local file
  for file in veltaris-enroller.exe Copyright.txt logo.png public_suffix_list.dat; do
    cp "$winbuild/bin/$file" "$demo_wine_program_dir/"
  done
  cp "$winbuild/lib/vtoken.dll" "$demo_wine_program_dir/krym.dll"
  local roaming
  roaming=$(find "$WINEPREFIX/drive_c/users" -mindepth 3 -maxdepth 3 -path '*/AppData/Roaming' | head -n 1)
  [ -n "$roaming" ] || demo_fail "the Wine prefix has no user's roaming application data"
  logdir=$roaming/$demo_wine_product
}

# The demo's CA, with a server certificate for localhost that names the CRL
# served on loopback, in $demo/ca, where the reference server takes them.
demo_wine_make_ca() {
  # shellcheck source=tests/wine/test-ca.sh
  source "$root/tests/wine/test-ca.sh"
  test_ca_make "$demo"
  test_ca_start_crl_server "$demo"
  test_ca_issue_server_certificate "$demo" "$demo/ca" DNS:localhost,IP:127.0.0.1
}

demo_wine_stop() {
  if [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ]; then
    wineserver -k 2>/dev/null || true
  fi
  if declare -F test_ca_stop_crl_server >/dev/null; then
    test_ca_stop_crl_server "$demo"
  fi
}

# demo_wine_write_settings URL SO_PIN: the registry's values, through a
# registry file that only the demo's user may read (the PIN never on a
# command line).
demo_wine_write_settings() {
  local key="Software\\$demo_wine_product" file=$demo/settings.reg
  umask 077
  printf 'REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\%s\\Connection]\n"ServerURL"="%s"\n\n[HKEY_CURRENT_USER\\%s\\Device]\n"SOPin"="%s"\n' \
    "$key" "$1" "$key" "$2" > "$file"
  umask 022
  wine regedit /S "$(demo_wine_path "$file")" || demo_fail "could not import $file into the registry"
  wine reg query "HKLM\\$key\\Connection" /v ServerURL 2>/dev/null | tr -d '\r' | grep -qF "$1" ||
    demo_fail "the server URL is not in the prefix's registry"
}

# Starts the program in Program Files as a child of the calling shell (sets
# program_pid), with the demo's virtual module and software key named by
# Windows paths; the module library is the krym.dll beside the program.
demo_wine_start_program() {
  env -u KRYM_LIBRARY \
    VTOKEN_DIR="$(demo_wine_path "$VTOKEN_DIR")" \
    VELTARIS_SOFT_AUTHENTICATOR_FILE="$(demo_wine_path "$VELTARIS_SOFT_AUTHENTICATOR_FILE")" \
    VELTARIS_SOFT_AUTHENTICATOR_TOUCH_FILE="$(demo_wine_path "$VELTARIS_SOFT_AUTHENTICATOR_TOUCH_FILE")" \
    VELTARIS_SOFT_AUTHENTICATOR_TRACE="$(demo_wine_path "$VELTARIS_SOFT_AUTHENTICATOR_TRACE")" \
    wine "$demo_wine_program_dir/veltaris-enroller.exe" > "$demo/program-output.txt" 2>&1 &
  program_pid=$!
}
