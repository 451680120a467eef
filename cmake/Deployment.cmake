# Deployment values: where the real service lives and which keys it trusts.
# Their documented defaults are in config/deployment.json (placeholders on a reserved domain);
# override any of them with -DQUILLMERE_<NAME>=... at configure time. The effective values are
# written to <build>/deployment.json, which the page build and the generated C++ header read,
# so every part of the program sees the same values.
file(READ ${CMAKE_CURRENT_SOURCE_DIR}/config/deployment.json _deployment_defaults)

set(QUILLMERE_DEPLOYMENT_JSON "{}")
macro(quillmere_deployment_value key doc)
    string(TOUPPER "QUILLMERE_${key}" _var)
    string(JSON _default GET "${_deployment_defaults}" ${key})
    set(${_var} "${_default}" CACHE STRING "${doc}")
    string(REPLACE "\\" "\\\\" _value "${${_var}}")
    string(REPLACE "\"" "\\\"" _value "${_value}")
    string(JSON QUILLMERE_DEPLOYMENT_JSON SET "${QUILLMERE_DEPLOYMENT_JSON}" ${key} "\"${_value}\"")
endmacro()

quillmere_deployment_value(web_domain
    "Service web domain (bare host): the update endpoint and the allowed link origins are built on it")
quillmere_deployment_value(api_origin "Default API address of the service")
quillmere_deployment_value(key_prefix "Prefix every API key of the service begins with")
quillmere_deployment_value(update_public_key
    "Base64 minisign public-key file that update manifests must be signed with")
quillmere_deployment_value(signin_accounts_origin
    "Sign-in provider's accounts origin (https) allowed by the page's security policy, empty by default")
quillmere_deployment_value(signin_static_origin
    "Sign-in provider's static-content origin (https), empty by default")
quillmere_deployment_value(signin_usercontent_host
    "Sign-in provider's user-content host whose https subdomains may serve images, empty by default")

# The update manifest lives on the service's web origin.
set(QUILLMERE_UPDATE_ENDPOINT "https://${QUILLMERE_WEB_DOMAIN}/client/latest.json")

# The identity comes from the project, not from the cache: it is not a deployment choice.
foreach(_pair "version;PROJECT_VERSION" "identifier;QUILLMERE_IDENTIFIER"
              "product_name;QUILLMERE_PRODUCT_NAME")
    list(GET _pair 0 _key)
    list(GET _pair 1 _var)
    string(JSON QUILLMERE_DEPLOYMENT_JSON SET "${QUILLMERE_DEPLOYMENT_JSON}" ${_key} "\"${${_var}}\"")
endforeach()

set(QUILLMERE_DEPLOYMENT_FILE ${CMAKE_BINARY_DIR}/deployment.json)
file(CONFIGURE OUTPUT ${QUILLMERE_DEPLOYMENT_FILE} CONTENT "${QUILLMERE_DEPLOYMENT_JSON}\n" @ONLY)

# The same values for the C++ code, as one generated header.
set(QUILLMERE_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/deployment.h.in ${QUILLMERE_GENERATED_DIR}/quillmere/deployment.h @ONLY)
