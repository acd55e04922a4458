// The page's own scheme (rivori://app/…): its files from the built-in pack, and the
// files the user picked in the file dialog, read from disk as the page takes them.
#pragma once

#include <webkit2/webkit2.h>

#include <string_view>

#include "core/assets.h"
#include "core/picked_files.h"

namespace rivori::platform::gtk {

class SchemeHandler {
public:
    SchemeHandler(const core::AssetTable& assets, core::PickedFiles& picked) : m_assets(assets), m_picked(picked) {}
    SchemeHandler(const SchemeHandler&) = delete;
    SchemeHandler& operator=(const SchemeHandler&) = delete;

    /** Serves the scheme in this context, as a secure origin that may use CORS; this must outlive the context. */
    void register_in(WebKitWebContext* context);

private:
    void serve(WebKitURISchemeRequest* request);
    void serve_picked(WebKitURISchemeRequest* request, std::string_view token);

    const core::AssetTable& m_assets;
    core::PickedFiles& m_picked;
};

}  // namespace rivori::platform::gtk
