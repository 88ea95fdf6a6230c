// Commands and field text in upper case, whichever case was typed.
#include "editor/ornavel.h"

char upper_case(char key) {
    return key >= 'a' && key <= 'z' ? static_cast<char>(key - 'a' + 'A') : key;
}
