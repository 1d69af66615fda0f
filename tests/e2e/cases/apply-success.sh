#!/usr/bin/env bash
# Pressing the start button writes every payload into the product's folder: a file
# that replaces a larger one (no old bytes survive at its end), a new file in a
# sub-folder that exists (a Japanese name whose second byte of 表 is "\" in code
# page 932), and a new file beside them; an empty entry in between takes its payload
# number along. Then the success box, the exit button "終了(&X)" that Alt+X presses,
# and the folder exactly as expected: nothing else changed, no temporary or backup
# file left. Argument: the code page, 1252 or 932.
source "$(dirname "$0")/apply-common.sh"
cp=$1
e2e_begin "apply_success_cp$cp" "$cp"

product=$E2E_RUN_DIR/product
package=$E2E_RUN_DIR/package
expected=$E2E_RUN_DIR/expected
apply_product "$product"
mkdir -p "$product/データ"
head -c 300000 /dev/urandom >"$product/update.dat"
printf 'unrelated\r\n' >"$product/データ/keep.txt"
printf 'unrelated\r\n' >"$product/product.exe"

apply_package "$package" update.dat '' 'データ\表.dat' readme.txt
apply_payload "$package" update.dat 100000
apply_payload "$package" 'データ\表.dat' '=sub-folder payload'
apply_payload "$package" readme.txt $'=readme\r\n'
installer=$(e2e_make_installer apply "$package")

cp -a "$product" "$expected"
cp "$package/files/update.dat" "$package/files/readme.txt" "$expected/"
cp "$package/files/データ/表.dat" "$expected/データ/"
e2e_tree_snapshot "$expected" >"$E2E_RUN_DIR/expected.tree"

steps=(expect-acp "$cp")
apply_steps steps apply_window_steps
steps+=(click 101)
apply_steps steps apply_outcome_steps "$APPLY_SUCCESS" "apply-success-box-cp$cp"
apply_steps steps apply_after_success_steps
steps+=(snapshot "apply-success-cp$cp" alt-key x expect-exit 0)
e2e_run --timeout "$E2E_TIMEOUT" "$(e2e_winpath "$installer")" "${steps[@]}"

apply_expect_tree "$product" "$E2E_RUN_DIR/expected.tree"
