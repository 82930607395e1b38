// MegaNum: the two-digit base-36 numbers of RIPscrip parameters (0 to 9,
// then A to Z), for the coordinates and codes the door computes while it
// runs.  The scene texts written out in full carry theirs already encoded.
#include <string>

#include "meganum.h"
#include "toolbox.h"

// One digit: 0 to 9 as decimal text, from 10 on the character 55 places up
// (10 gives A, 35 gives Z).  The number is not checked: 36 and more run on
// past Z ("[", "\", ...), and a negative value stays decimal with its minus
// sign, because the digit is the decimal text of the value.  Past code 255
// the count starts again at 0, so the text stays two characters of one
// byte each.
static std::string MegaDigit(int value) {
    if (value < 10) return DecimalText(value);
    return std::string(1, (char)((value + 55) & 0xFF));
}

std::string MegaNum(int16_t n) {
    if (n < 36) return "0" + MegaDigit(n);
    return MegaDigit(n / 36) + MegaDigit(n % 36);
}
