# VANTREL_SANITIZE=address builds with AddressSanitizer and UndefinedBehaviorSanitizer,
# VANTREL_SANITIZE=thread with ThreadSanitizer. Applied to every target so that the
# libraries and the tests share one runtime.
set(VANTREL_SANITIZE "" CACHE STRING "Sanitizer build: empty, address or thread")
set_property(CACHE VANTREL_SANITIZE PROPERTY STRINGS "" address thread)

if(VANTREL_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(VANTREL_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT VANTREL_SANITIZE STREQUAL "")
  message(FATAL_ERROR "VANTREL_SANITIZE must be empty, address or thread")
endif()
