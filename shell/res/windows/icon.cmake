# The application icon, tovra.ico, rendered from the web UI's brand mark as the Linux icons are:
# one PNG per size (rsvg-convert) packed into one icon file (make_ico.mjs).
find_program(TOVRA_NODE node REQUIRED NO_CMAKE_FIND_ROOT_PATH)
find_program(TOVRA_RSVG_CONVERT rsvg-convert REQUIRED NO_CMAKE_FIND_ROOT_PATH)
set(TOVRA_ICON_DIR ${CMAKE_CURRENT_BINARY_DIR}/icon)
set(TOVRA_ICON ${TOVRA_ICON_DIR}/tovra.ico)
file(MAKE_DIRECTORY ${TOVRA_ICON_DIR})
set(icon_svg ${TOVRA_ICON_DIR}/tovra.svg)
add_custom_command(OUTPUT ${icon_svg}
    COMMAND ${TOVRA_NODE} ${PROJECT_SOURCE_DIR}/packaging/icons/brand-mark-svg.mjs
        ${PROJECT_SOURCE_DIR}/ui ${icon_svg}
    DEPENDS ${PROJECT_SOURCE_DIR}/ui/src/assets/BrandMark.tsx
        ${PROJECT_SOURCE_DIR}/packaging/icons/brand-mark-svg.mjs
    COMMENT "Rendering the Windows icon from the brand mark"
    VERBATIM)
set(icon_pngs)
foreach(size 16 24 32 48 64 256)
  set(png ${TOVRA_ICON_DIR}/${size}.png)
  add_custom_command(OUTPUT ${png}
      COMMAND ${TOVRA_RSVG_CONVERT} --width ${size} --height ${size} --output ${png} ${icon_svg}
      DEPENDS ${icon_svg}
      VERBATIM)
  list(APPEND icon_pngs ${png})
endforeach()
add_custom_command(OUTPUT ${TOVRA_ICON}
    COMMAND ${TOVRA_NODE} ${CMAKE_CURRENT_LIST_DIR}/make_ico.mjs ${TOVRA_ICON} ${icon_pngs}
    DEPENDS ${icon_pngs} ${CMAKE_CURRENT_LIST_DIR}/make_ico.mjs
    VERBATIM)
add_custom_target(tovra_icon DEPENDS ${TOVRA_ICON})
