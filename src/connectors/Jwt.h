#pragma once
// The claims of a JSON Web Token, read without checking its signature: the program only reads
// what the marketplace says about the store (its ids, the token's expiry).

#include <QString>
#include <nlohmann/json.hpp>

namespace vornic {

// The payload (the second "."-segment) as JSON. Tokens write it in base64url without padding;
// standard Base64 and padding are read too. A discarded value when it is not a JSON object.
nlohmann::ordered_json jwtPayload(const QString& token);
// Seconds since the epoch of the "exp" claim (a number or numeric text); 0 when it has none.
qint64 jwtExpiry(const QString& token);

} // namespace vornic
