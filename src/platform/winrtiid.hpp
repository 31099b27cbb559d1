#pragma once
// Ids of parameterised Windows Runtime interfaces. An instantiation such as
// IAsyncOperation<StartupTaskState> has no id of its own in any header: the
// platform derives it from the instance's type signature as a name-based
// (version 5, SHA-1) UUID, and so do we.
#include <windows.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace winrt_abi
{

// SHA-1 of `data`, as the 20 bytes of the digest.
std::array<std::uint8_t, 20> Sha1(std::string_view data);

// The id the platform gives the parameterised type with this signature.
GUID ParameterizedInterfaceId(std::string_view signature);

// "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" in lower case, as signatures spell ids.
std::string GuidSignature(const GUID &id);

} // namespace winrt_abi
