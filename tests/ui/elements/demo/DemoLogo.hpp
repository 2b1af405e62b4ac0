#pragma once

// A small SVG of our own for the image widget: a view box and filled paths
// only, as the editor's logo is.
inline const char* demoLogoSvg()
{
    return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 160 30">
  <rect x="1" y="1" width="158" height="28" rx="6" fill="#2a6f97"/>
  <circle cx="16" cy="15" r="6" fill="#f4a261"/>
  <path d="M26 7 q8 8 0 16 l3 0 q8 -8 0 -16 z" fill="#e9c46a"/>
  <path d="M34 4 q12 11 0 22 l3 0 q12 -11 0 -22 z" fill="#e9c46a" fill-opacity="0.6"/>
  <rect x="52" y="9" width="96" height="4" rx="2" fill="#ffffff"/>
  <rect x="52" y="17" width="64" height="4" rx="2" fill="#ffffff" fill-opacity="0.5"/>
</svg>)";
}
