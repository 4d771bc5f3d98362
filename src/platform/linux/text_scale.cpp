#include "platform/text_scale.h"

#include <gio/gio.h>

#include <cmath>
#include <limits>
#include <memory>

namespace corvel::platform {
namespace {

constexpr const char* kSchema = "org.gnome.desktop.interface";
constexpr const char* kKey = "text-scaling-factor";

struct Unref {
  void operator()(GSettings* settings) const { g_object_unref(settings); }
  void operator()(GSettingsSchema* schema) const { g_settings_schema_unref(schema); }
  void operator()(GSettingsSchemaKey* key) const { g_settings_schema_key_unref(key); }
};

// A schema of that name from elsewhere may lack the key or type it otherwise.
bool has_double_key(GSettingsSchema* schema) {
  if (!g_settings_schema_has_key(schema, kKey)) return false;
  std::unique_ptr<GSettingsSchemaKey, Unref> key(g_settings_schema_get_key(schema, kKey));
  return g_variant_type_equal(g_settings_schema_key_get_value_type(key.get()),
                              G_VARIANT_TYPE_DOUBLE);
}

std::optional<std::uint32_t> percent_of(double factor) {
  if (!std::isfinite(factor) || factor < 0) return std::nullopt;
  double percent = std::round(factor * 100.0);
  if (percent >= std::numeric_limits<std::uint32_t>::max())
    return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(percent);
}

}  // namespace

std::optional<std::uint32_t> read_text_scale_percent() {
  // GSettings aborts the process on a schema or key it does not know, so both
  // are looked up first: a desktop without GNOME's schemas has no setting.
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source) return std::nullopt;
  std::unique_ptr<GSettingsSchema, Unref> schema(
      g_settings_schema_source_lookup(source, kSchema, TRUE));
  if (!schema || !has_double_key(schema.get())) return std::nullopt;
  std::unique_ptr<GSettings, Unref> settings(g_settings_new_full(schema.get(), nullptr, nullptr));
  return percent_of(g_settings_get_double(settings.get(), kKey));
}

}  // namespace corvel::platform
