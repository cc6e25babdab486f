/*
 * Serves the local API's OpenAPI description as one JSON text, built on first use and kept for the
 * life of the process. The fixed part is the raw template; the draft's property lists come from
 * PageFieldNames and LineFieldNames, so a field the parser knows shows up here without editing the
 * template. Every operation then gets a 431 answer, and the result is dumped once. ordered_json
 * keeps keys in the order they were parsed, so the output follows the template's layout rather
 * than being sorted.
 */
#include "cli/OpenApiDocument.h"

#include "invoicing/DraftFields.h"

#include <nlohmann/json.hpp>

namespace kvnt::cli {
namespace {

using Json = nlohmann::ordered_json;

// Everything but the draft's field lists, which come from the parser.
constexpr const char* Template = R"json({
  "openapi": "3.1.0",
  "info": {
    "title": "kvnt serve：开具网络发票的本地接口",
    "version": "1",
    "description": "Issues, voids and red-letters network invoices of the user that kvnt serve logged in, through the client's own transactions. Every route but this description needs the header Authorization: Bearer TOKEN, TOKEN being the content of api-token in the program folder. Requests are served one at a time; one that waits too long for its turn is answered 503."
  },
  "servers": [{"url": "http://127.0.0.1:8790"}],
  "security": [{"token": []}],
  "paths": {
    "/openapi.json": {
      "get": {
        "summary": "This description",
        "security": [],
        "responses": {
          "200": {"description": "The description", "content": {"application/json": {"schema": {"type": "object"}}}}
        }
      }
    },
    "/v1/invoices": {
      "post": {
        "summary": "Issue one invoice from a draft of kvnt issue, once per Idempotency-Key",
        "parameters": [
          {"name": "Idempotency-Key", "in": "header", "required": true,
           "description": "1 to 255 visible ASCII characters. The same key with the same body answers the invoice issued for it without issuing again, also after a crash of the server in between; with another body it is refused (409) unless the earlier body was refused (422).",
           "schema": {"type": "string", "minLength": 1, "maxLength": 257}}
        ],
        "requestBody": {"required": true, "content": {"application/json": {"schema": {"$ref": "#/components/schemas/Draft"}}}},
        "responses": {
          "201": {"description": "Issued and stored (again for a repeated key, then with Idempotent-Replayed: true)",
                  "headers": {"Location": {"schema": {"type": "string"}}},
                  "content": {"application/json": {"schema": {"$ref": "#/components/schemas/Invoice"}}}},
          "400": {"$ref": "#/components/responses/Problem"},
          "401": {"$ref": "#/components/responses/Problem"},
          "409": {"$ref": "#/components/responses/Problem"},
          "413": {"$ref": "#/components/responses/Problem"},
          "415": {"$ref": "#/components/responses/Problem"},
          "422": {"description": "Not issued: a check of the issuing page or the bureau refused it (detail: why)", "content": {"application/problem+json": {"schema": {"$ref": "#/components/schemas/Problem"}}}},
          "500": {"description": "Issued on the bureau but not stored locally yet: the same key answers it once stored", "content": {"application/problem+json": {"schema": {"$ref": "#/components/schemas/Problem"}}}},
          "502": {"description": "Not issued: the bureau could not be reached; the same key may be sent again", "content": {"application/problem+json": {"schema": {"$ref": "#/components/schemas/Problem"}}}},
          "503": {"$ref": "#/components/responses/Busy"},
          "504": {"description": "The outcome is not known yet: send the same key again later, never a new one", "content": {"application/problem+json": {"schema": {"$ref": "#/components/schemas/Problem"}}}}
        }
      },
      "get": {
        "summary": "The user's invoices issued in a period",
        "parameters": [
          {"name": "from", "in": "query", "required": true, "schema": {"type": "string", "pattern": "^[0-9]{4}-[0-9]{2}-[0-9]{2}$"}},
          {"name": "to", "in": "query", "required": true, "schema": {"type": "string", "pattern": "^[0-9]{4}-[0-9]{2}-[0-9]{2}$"}},
          {"name": "kind", "in": "query", "required": false, "schema": {"$ref": "#/components/schemas/Kind"}}
        ],
        "responses": {
          "200": {"description": "Oldest first", "content": {"application/json": {"schema": {
            "type": "object", "required": ["invoices"], "additionalProperties": false,
            "properties": {"invoices": {"type": "array", "items": {"$ref": "#/components/schemas/Invoice"}}}}}}},
          "400": {"$ref": "#/components/responses/Problem"},
          "401": {"$ref": "#/components/responses/Problem"},
          "503": {"$ref": "#/components/responses/Busy"}
        }
      }
    },
    "/v1/invoices/{kind}/{code}/{number}": {
      "parameters": [{"$ref": "#/components/parameters/kind"}, {"$ref": "#/components/parameters/code"},
                     {"$ref": "#/components/parameters/number"}],
      "get": {
        "summary": "One stored invoice of the user",
        "responses": {
          "200": {"description": "The invoice", "content": {"application/json": {"schema": {"$ref": "#/components/schemas/Invoice"}}}},
          "401": {"$ref": "#/components/responses/Problem"},
          "404": {"$ref": "#/components/responses/Problem"},
          "503": {"$ref": "#/components/responses/Busy"}
        }
      }
    },
    "/v1/invoices/{kind}/{code}/{number}/pdf": {
      "parameters": [{"$ref": "#/components/parameters/kind"}, {"$ref": "#/components/parameters/code"},
                     {"$ref": "#/components/parameters/number"}],
      "get": {
        "summary": "The invoice printed into a PDF with its kind's layout, as kvnt print prints it",
        "responses": {
          "200": {"description": "The PDF", "content": {"application/pdf": {"schema": {"type": "string", "contentMediaType": "application/pdf"}}}},
          "401": {"$ref": "#/components/responses/Problem"},
          "404": {"$ref": "#/components/responses/Problem"},
          "500": {"$ref": "#/components/responses/Problem"},
          "503": {"$ref": "#/components/responses/Busy"}
        }
      }
    },
    "/v1/invoices/{kind}/{code}/{number}/void": {
      "parameters": [{"$ref": "#/components/parameters/kind"}, {"$ref": "#/components/parameters/code"},
                     {"$ref": "#/components/parameters/number"}],
      "post": {
        "summary": "Void an invoice of this month, as kvnt void does",
        "requestBody": {"required": true, "content": {"application/json": {"schema": {
          "type": "object", "required": ["reason"], "additionalProperties": false,
          "properties": {"reason": {"type": "string", "minLength": 1, "description": "作废原因"}}}}}},
        "responses": {
          "200": {"description": "Voided (FPZT 0)", "content": {"application/json": {"schema": {"$ref": "#/components/schemas/Invoice"}}}},
          "400": {"$ref": "#/components/responses/Problem"},
          "401": {"$ref": "#/components/responses/Problem"},
          "404": {"$ref": "#/components/responses/Problem"},
          "409": {"$ref": "#/components/responses/Problem"},
          "415": {"$ref": "#/components/responses/Problem"},
          "422": {"description": "Not voided: the month rule, its status or the bureau refused it (detail: why)", "content": {"application/problem+json": {"schema": {"$ref": "#/components/schemas/Problem"}}}},
          "500": {"$ref": "#/components/responses/Problem"},
          "502": {"$ref": "#/components/responses/Problem"},
          "503": {"$ref": "#/components/responses/Busy"},
          "504": {"$ref": "#/components/responses/Problem"}
        }
      }
    },
    "/v1/invoices/{kind}/{code}/{number}/red": {
      "parameters": [{"$ref": "#/components/parameters/kind"}, {"$ref": "#/components/parameters/code"},
                     {"$ref": "#/components/parameters/number"}],
      "post": {
        "summary": "Issue the red-letter invoice of an invoice of an earlier month, as kvnt red does",
        "responses": {
          "201": {"description": "The red-letter invoice (FPZT 3); the original is now FPZT 2",
                  "headers": {"Location": {"schema": {"type": "string"}}},
                  "content": {"application/json": {"schema": {"$ref": "#/components/schemas/Invoice"}}}},
          "401": {"$ref": "#/components/responses/Problem"},
          "404": {"$ref": "#/components/responses/Problem"},
          "409": {"$ref": "#/components/responses/Problem"},
          "422": {"description": "Not issued: the month rule, its status or the bureau refused it (detail: why)", "content": {"application/problem+json": {"schema": {"$ref": "#/components/schemas/Problem"}}}},
          "500": {"$ref": "#/components/responses/Problem"},
          "502": {"$ref": "#/components/responses/Problem"},
          "503": {"$ref": "#/components/responses/Busy"},
          "504": {"$ref": "#/components/responses/Problem"}
        }
      }
    },
    "/v1/stock": {
      "get": {
        "summary": "Blank numbers and limits per kind, as the window 结存信息与发票信息 shows them (online downloaded anew, offline from the tax key)",
        "responses": {
          "200": {"description": "Stock and limits", "content": {"application/json": {"schema": {
            "type": "object", "required": ["stock", "limits"], "additionalProperties": false,
            "properties": {
              "stock": {"type": "array", "items": {"type": "object", "additionalProperties": false,
                "required": ["FPZL_DM", "FP_MC", "FP_DM", "QSHM", "ZZHM", "SL"],
                "properties": {"FPZL_DM": {"type": "string"}, "FP_MC": {"type": "string"}, "FP_DM": {"type": "string"},
                               "QSHM": {"type": "string", "description": "first number"}, "ZZHM": {"type": "string", "description": "last number"},
                               "SL": {"type": "string", "description": "count"}}}},
              "limits": {"type": "array", "items": {"type": "object", "additionalProperties": false,
                "required": ["FPZL_DM", "FP_MC", "KKJE", "DZZD_JE"],
                "properties": {"FPZL_DM": {"type": "string"}, "FP_MC": {"type": "string"},
                               "KKJE": {"$ref": "#/components/schemas/Yuan", "description": "限制开票金额: what may still be issued"},
                               "DZZD_JE": {"$ref": "#/components/schemas/Yuan", "description": "单张最大金额"}}}}}}}}},
          "401": {"$ref": "#/components/responses/Problem"},
          "502": {"$ref": "#/components/responses/Problem"},
          "503": {"$ref": "#/components/responses/Busy"}
        }
      }
    }
  },
  "components": {
    "securitySchemes": {"token": {"type": "http", "scheme": "bearer", "description": "the content of api-token in the program folder"}},
    "parameters": {
      "kind": {"name": "kind", "in": "path", "required": true, "schema": {"$ref": "#/components/schemas/Kind"}},
      "code": {"name": "code", "in": "path", "required": true, "description": "machine-printed code (JD_FP_DM)", "schema": {"type": "string"}},
      "number": {"name": "number", "in": "path", "required": true, "description": "machine-printed number (JD_FP_HM)", "schema": {"type": "string"}}
    },
    "responses": {
      "Problem": {"description": "A problem (RFC 9457); detail: the reason shown, such as the bureau's text",
                  "content": {"application/problem+json": {"schema": {"$ref": "#/components/schemas/Problem"}}}},
      "Busy": {"description": "Another issue in the program folder did not end in time; try again after Retry-After seconds",
               "headers": {"Retry-After": {"schema": {"type": "string"}}},
               "content": {"application/problem+json": {"schema": {"$ref": "#/components/schemas/Problem"}}}}
    },
    "schemas": {
      "Kind": {"type": "string", "pattern": "^[0-9]{7}$",
               "description": "FPZL_DM: 0000011 general, 0002011 construction, 0009011 real estate, 0003011 / 0003012 insurance"},
      "Yuan": {"type": "string", "pattern": "^-?[0-9]+\\.[0-9]{2}$", "description": "yuan with two decimals"},
      "Value": {"type": ["string", "number"]},
      "Problem": {
        "type": "object", "required": ["type", "title", "status"], "additionalProperties": false,
        "properties": {"type": {"type": "string"}, "title": {"type": "string"}, "status": {"type": "integer"},
                       "detail": {"type": "string"}}
      },
      "Invoice": {
        "type": "object", "additionalProperties": false,
        "required": ["KPJL_LSH", "FPZL_DM", "FP_MC", "YS_FP_DM", "YS_FP_HM", "JD_FP_DM", "JD_FP_HM", "CXM", "KP_RQ",
                     "JEXX", "FPZT", "FKF_MC", "KPR", "YCW_FP_DM", "YCW_FP_HM", "ZF_YY"],
        "properties": {
          "KPJL_LSH": {"type": "string", "description": "record serial (kvnt void/red --lsh)"},
          "FPZL_DM": {"$ref": "#/components/schemas/Kind"},
          "FP_MC": {"type": "string", "description": "the kind's name"},
          "YS_FP_DM": {"type": "string", "description": "printed code (NO. part one)"},
          "YS_FP_HM": {"type": "string", "description": "printed number (NO. part two)"},
          "JD_FP_DM": {"type": "string", "description": "machine-printed code"},
          "JD_FP_HM": {"type": "string", "description": "machine-printed number"},
          "CXM": {"type": "string", "description": "query code"},
          "KP_RQ": {"type": "string", "pattern": "^[0-9]{4}-[0-9]{2}-[0-9]{2}$", "description": "issue date"},
          "JEXX": {"$ref": "#/components/schemas/Yuan"},
          "FPZT": {"type": "string", "enum": ["0", "1", "2", "3"], "description": "0 void, 1 normal, 2 red-lettered, 3 red-letter invoice"},
          "FKF_MC": {"type": "string", "description": "payer"},
          "KPR": {"type": "string", "description": "drawer"},
          "YCW_FP_DM": {"type": "string", "description": "red-letter invoice: printed code of the invoice it reverses"},
          "YCW_FP_HM": {"type": "string", "description": "red-letter invoice: printed number of the invoice it reverses"},
          "ZF_YY": {"type": "string", "description": "void reason"}
        }
      },
      "Draft": {
        "type": "object", "additionalProperties": false, "required": ["FPZL_DM"],
        "description": "The draft of kvnt issue: the record's field names for the page's values, every value a string or a number; YS_FP_DM and YS_FP_HM both left out take the first free NO. Names the parser does not know are refused.",
        "properties": {
          "lines": {"type": "array", "items": {"$ref": "#/components/schemas/DraftLine"},
                    "description": "the detail lines in order, at most the kind's number of lines"}
        }
      },
      "DraftLine": {"type": "object", "additionalProperties": false, "properties": {}}
    }
  }
})json";

// Maps each name to a reference to the Value schema, which allows a string or a number. For the
// names a and b the result is {"a": {"$ref": "#/components/schemas/Value"}, "b": {the same}}.
// Duplicate names collapse into one key. An empty list yields an empty object, which still dumps
// as {}, so the schema it lands in stays a valid object schema.
Json ValueProperties(const std::vector<std::string>& names)
{
    Json properties = Json::object();
    for (const std::string& name : names)
        properties[name] = {{"$ref", "#/components/schemas/Value"}};
    return properties;
}

} // namespace

// Returns a reference to a function-local static, so callers may keep it for as long as the
// process runs. C++ initializes that static once, even when several threads call at the same
// moment. If the lambda throws, the static is not marked as done and the next call tries to build
// it again.
const std::string& OpenApiDocument()
{
    static const std::string document = [] {
        // Json::parse throws on a malformed template, so a broken edit to the raw text surfaces at
        // the first call, not when building.
        Json doc = Json::parse(Template);
        // A reference into doc, so the two writes below change the parsed tree in place rather
        // than a copy.
        Json& schemas = doc["components"]["schemas"];
        // update merges keys: the template's lines property stays, and a page field with the same
        // name would overwrite it.
        schemas["Draft"]["properties"].update(ValueProperties(PageFieldNames()));
        // DraftLine's properties are replaced outright, dropping the template's empty object. Its
        // additionalProperties false then admits exactly the parser's line fields.
        schemas["DraftLine"]["properties"] = ValueProperties(LineFieldNames());
        // Headers beyond the bounds are refused before any route is chosen.
        for (auto& [path, item] : doc["paths"].items())
            for (auto& [method, operation] : item.items())
                if (method != "parameters")
                    operation["responses"]["431"] = {{"$ref", "#/components/responses/Problem"}};
        return doc.dump(2);
    }();
    return document;
}

} // namespace kvnt::cli
