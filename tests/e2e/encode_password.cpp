// Prints the stored form of the password read from standard input (all of
// it, byte for byte), under the passphrase the program was built with. The
// end-to-end run makes its fixtures with it; the password never goes on a
// command line.

#include <iostream>
#include <iterator>
#include <string>

#include "buildconfig.h"
#include "settings/password.h"

int main()
{
    const std::string password((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    std::cout << EncodePassword(password, NUVARI_PASSPHRASE) << '\n';
    return 0;
}
