/*
 * Converts each contract record into a TWsValue record by letting its Describe() call Field once
 * per field in order. The overload chosen by the field's C++ type decides how the field is stored
 * and whether it is left out.
 */
#include "webservice/WsRecords.h"

namespace zarvo {

namespace {

// Turns a record's Describe() walk into a TWsValue record.
class TToWsValue {
 public:
  explicit TToWsValue(TWsValue& out) : FOut(out) {}

  void Field(const char* name, int32_t v) { FOut.AddField(name, TWsValue::Integer(v)); }
  void Field(const char* name, int64_t v) { FOut.AddField(name, TWsValue::Integer(v)); }
  void Field(const char* name, double v) { FOut.AddField(name, TWsValue::Double(v)); }
  void Field(const char* name, bool v) { FOut.AddField(name, TWsValue::Boolean(v)); }
  void Field(const char* name, const std::optional<TXSDateTime>& v) {
    // An unset date-time adds no field, so it is not sent.
    if (v) FOut.AddField(name, TWsValue::DateTime(*v));
  }
  void Field(const char* name, const TOpt<std::string>& v) {
    if (v.Specified()) FOut.AddField(name, TWsValue::Text(*v));
  }
  template <class R>
  void Field(const char* name, const TOpt<std::shared_ptr<R>>& v) {
    // A specified but null object is left out like an unspecified one.
    if (v.Specified() && *v) FOut.AddField(name, Convert(**v));
  }
  template <class R>
  void Field(const char* name, const TOpt<TList<R>>& v, const char* itemName) {
    if (!v.Specified()) return;
    std::vector<TWsValue> items;
    // A null list entry becomes a Null item, which the writer sends as xsi:nil.
    for (const auto& item : *v) items.push_back(item ? Convert(*item) : TWsValue());
    FOut.AddField(name, TWsValue::Array(std::move(items), itemName));
  }

  template <class R>
  static TWsValue Convert(const R& record) {
    // The type name comes from R::kTypeName so that CheckRecordType can match it against the
    // declared type.
    TWsValue out = TWsValue::Record(R::kTypeName);
    TToWsValue v(out);
    record.Describe(v);
    return out;
  }

 private:
  TWsValue& FOut;
};

}  // namespace

template <class R>
TWsValue ToWsValue(const R& record) {
  return TToWsValue::Convert(record);
}

// A record type left out of ZARVO_WS_RECORD_TYPES gets no ToWsValue definition and fails at link
// time.
#define ZARVO_INSTANTIATE(R) template TWsValue ToWsValue<R>(const R&);
ZARVO_WS_RECORD_TYPES(ZARVO_INSTANTIATE)
#undef ZARVO_INSTANTIATE

}  // namespace zarvo
