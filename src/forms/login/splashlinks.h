#pragma once

// The two addresses behind the start screen's About page links. They are
// fixed values of the build; a build for a real maker puts its own here.
namespace splashlinks {

// "Get notified about updates" opens a mail to this address.
inline constexpr char supportMailAddress[] = "updates@example.com";
// The subject of that mail, already in its URL-encoded form.
inline constexpr char updateMailSubject[] = "Ondrix%20Software%20Updates";
// "Privacy Policy" opens the maker's terms-of-use page.
inline constexpr char privacyPolicyAddress[] = "https://www.example.com/terms-of-use";

} // namespace splashlinks
