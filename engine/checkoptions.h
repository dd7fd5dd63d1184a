#pragma once

#include <cstddef>
#include <string>

// How long a check's exchanges may take and what they trust.
struct CheckOptions {
    long connectTimeoutSeconds = 20;
    long totalTimeoutSeconds = 60;   // per exchange
    std::size_t maxBodyBytes = 1 << 20;
    // Certificates (PEM) trusted instead of the system's store. Only tests set
    // it, for a certificate authority they made; empty in the program.
    std::string caFile;
    // A hashed folder (`openssl rehash`) trusted instead of the system's one;
    // only tests and benches set it. caFile wins over it.
    std::string caFolder;
};
