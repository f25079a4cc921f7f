#pragma once

#include "content_policy.h"
#include "opener.h"

#include <string>
#include <vector>

namespace talvorin::config {

// Application identity.
inline constexpr char kProductName[] = "TALVORIN";
inline constexpr char kVersion[] = TALVORIN_VERSION;
inline constexpr char kIdentifier[] = "com.talvorin.viewer";
inline constexpr char kProgramName[] = "talvorin-viewer";
inline constexpr char kPackageKind[] = TALVORIN_PACKAGE_KIND;

// The main window.
inline constexpr char kMainLabel[] = "main";
inline constexpr char kWidgetLabel[] = "widget";
inline constexpr char kMainTitle[] = "TALVORIN · 实时看盘";
inline constexpr int kMainWidth = 1280;
inline constexpr int kMainHeight = 820;
inline constexpr int kMainMinWidth = 1024;
inline constexpr int kMainMinHeight = 700;

// Where the interface document comes from: the compiled-in store on our own
// scheme, or (development builds) the Vite dev server.
inline constexpr char kScheme[] = "talvorin";
#if TALVORIN_DEV_SERVER
inline constexpr char kDocumentOrigin[] = "http://localhost:1421";
#else
inline constexpr char kDocumentOrigin[] = "talvorin://localhost";
#endif
inline constexpr char kStoreOrigin[] = "talvorin://localhost";

// Hosts named by the content policy and the opener allow-list.
PolicyHosts policy_hosts();
std::vector<OpenerRule> opener_rules();

}
