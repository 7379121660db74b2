#pragma once
// This build's integrator credentials, in the forms each marketplace issues them. Each connector
// takes its own; the store's logins live in the configplataformas row.

namespace vornic::credentials {

inline constexpr auto kClientIdDM = "7fQm2XbN9cLr4TzW8kVd3HsJ6yPa1GeU";
inline constexpr auto kClientPassDM =
    "Vq7_Lm2-Xc9RtZ4nKp8_Wd3Hs6JyFb1GeA5uTo0iNr7-Mk2PqLx9Cz4VbWn8Yd3S";
inline constexpr auto kClientIdUE = "Jr8TqW2nXv5LcK9mPz4HdB7sFy3GaN6e";
inline constexpr auto kClientSecretUE = "hX4-kQ9vLm2Rt7Wc-Zp5Nb8Jd3Fs6Gy1Ae0Ui-Ko";
inline constexpr auto kClientIdUESandbox = "mB3_xR7tK1pW9cL5_vN2qH8sD4fJ6gZa";
inline constexpr auto kClientSecretUESandbox = "T5yU9iO3pA7sD1fG6hJ2kL8zX4cV0bN3mQ7wE1rT";
inline constexpr auto kStoreUESandbox = "0b9e7f52-3c1a-4d86-9e24-71f5a8c3d6b0";
inline constexpr auto kGoogleKeyUE = "AIzaVq7Lm2Xc9RtZ4nKp8Wd3Hs6JyFb1GeA5u_T";
inline constexpr auto kCpfPasswordUE = "Kelm@2024";
// Amo Delivery wants a card security code in every cancellation; it takes this placeholder.
inline constexpr auto kCardSecurityCodeAD = "0000";
inline constexpr auto kClientSecretAF = "3f9c2a71-5b4e-4d8a-9c61-7e2f0b8d4a15";
inline constexpr auto kContactEmailAF = "integracao@vornic.com.br"; // sent as "Aiq-User-Agent"
inline constexpr auto kClientIdGD = "pV7xK2mQ9rL4tZ8wN3cB6hJ1yF5dG0sA7uE2iO9kTqR";
inline constexpr auto kClientSecretGD = "Xw4_Nq8Lp2Rz6Tc9Vb3Km7Hd1Jf5Gs0Ay4Ue8Io2Pk_";
inline constexpr auto kClientIdDI = "8a3f1c9e4b7d2065";
inline constexpr auto kClientSecretDI = "c41e7b92-0d5a-4f38-8e6b-2a9d1f7c3e50";
inline constexpr auto kClientIdMC = "5d2e8f41-9a7c-4b36-b1e0-6c3f9a2d8e74";
inline constexpr auto kClientSecretMC = "Qm9ybmljTWlzdGVyQ2hlZmZTZWNyZXRLZXkyMDIyMDg=";

} // namespace vornic::credentials
