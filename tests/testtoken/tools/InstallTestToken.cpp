// Puts the test token module at a vendor library's place with one of the
// maker's tokens inserted, its state kept in the directory given: the
// token the suite's main job in the sandbox runs on.
//
// Usage: kestrix-install-test-token LIBRARY-PATH STATE-DIRECTORY
#include <exception>
#include <iostream>

#include "testtoken/control/ModuleDirectory.h"
#include "testtoken/control/ModuleInstall.h"
#include "testtoken/control/Presets.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "Usage: " << argv[0] << " LIBRARY-PATH STATE-DIRECTORY\n";
        return 2;
    }
    try {
        auto directory = TestToken::ModuleDirectory::create(argv[2], TestToken::Presets::belmoLibrary());
        directory.addToken("token", TestToken::Presets::vondrelQuill3("0000000B"));
        directory.insert(0, "token");
        TestToken::installModule(argv[1], directory.root());
        std::cout << "Token 0000000011 in " << argv[1] << ", user PIN " << TestToken::Presets::kDefaultUserPin
                  << std::endl;
        return 0;
    } catch (const std::exception& error) {
        std::cerr << argv[0] << ": " << error.what() << std::endl;
        return 1;
    }
}
