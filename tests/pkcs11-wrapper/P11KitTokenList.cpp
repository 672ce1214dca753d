// A p11-kit client: loads the modules p11-kit offers to this program
// (p11-kit decides by the program's name) and prints one line per slot
// with a token: "<module file> <slot id>".
#include <p11-kit/p11-kit.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

int main()
{
    CK_FUNCTION_LIST** modules = p11_kit_modules_load_and_initialize(0);
    if (modules == nullptr) {
        std::fprintf(stderr, "p11-kit: %s\n", p11_kit_message());
        return 1;
    }
    for (CK_FUNCTION_LIST** module = modules; *module != nullptr; ++module) {
        char* file = p11_kit_module_get_filename(*module);
        CK_ULONG count = 0;
        if ((*module)->C_GetSlotList(CK_TRUE, nullptr, &count) != CKR_OK) {
            std::printf("%s slot-list-failed\n", file);
        } else {
            std::vector<CK_SLOT_ID> slots(count + 1);
            count = slots.size();
            if ((*module)->C_GetSlotList(CK_TRUE, slots.data(), &count) == CKR_OK) {
                for (CK_ULONG index = 0; index < count; ++index) {
                    std::printf("%s %lu\n", file, slots[index]);
                }
            }
        }
        std::free(file);
    }
    p11_kit_modules_finalize_and_release(modules);
    return 0;
}
