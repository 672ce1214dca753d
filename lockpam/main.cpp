// kestrix-lockpam [DESCRIPTOR]: runs one PAM transaction for the lock
// screen. Exit status 0: the caller authenticated; 1: bad command line or
// interrupted; 255: any other failure, described on standard error.
#include <clocale>
#include <exception>
#include <iostream>

#include "Arguments.h"
#include "Channel.h"
#include "InterruptFlag.h"
#include "Transaction.h"

int main(int argc, char** argv)
{
    const auto output = LockPam::outputDescriptor(argc, argv);
    if (!output) {
        std::cerr << "Bad args" << std::endl;
        return 1;
    }
    try {
        std::setlocale(LC_ALL, "");
        LockPam::installInterruptHandler();
        const LockPam::Channel channel(*output);
        LockPam::runTransaction(channel.handlers());
        return 0;
    } catch (const std::exception& error) {
        if (LockPam::interrupted()) {
            return 1;
        }
        std::cerr << error.what() << std::endl;
    } catch (...) {
        std::cerr << "An unknown error has occurred" << std::endl;
    }
    return 255;
}
