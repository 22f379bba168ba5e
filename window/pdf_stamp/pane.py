"""The preview pane's controls: the page rendered once at pane size, and
over it the stamp's box where the stamping run will put it, also where that
is off the page (the box then shows over the pane around the page, or an
arrow on the pane's edge points to it, and "ページ内に戻す" brings it back),
with ‹ › and the position presets under it."""

import flet as ft

from pdf_stamp.preview import BOX_BORDER, BOX_COLOUR, EMPTY_FILL, OFF_COLOUR, PANE_BG, PANE_H, PANE_W
from pdf_stamp.view import HANDLE, MARKER


class Preview:
    """The pane's controls, and nothing else: the window draws them from
    its View and hears the person through them."""

    def __init__(self):
        self.page_image = ft.Image(src_base64=BLANK, gapless_playback=True, fit=ft.ImageFit.FILL,
                                   left=0, top=0, width=1, height=1)
        # The image fills the box as it fills the run's rectangle (fitted,
        # proportions kept); the border is drawn over its edge, not around it.
        self.box_image = ft.Image(src_base64=BLANK, fit=ft.ImageFit.CONTAIN, gapless_playback=True, visible=False)
        self.box_label = ft.Container(ft.Text("画像", size=11, color=ft.Colors.WHITE), alignment=ft.alignment.center,
                                      bgcolor=EMPTY_FILL)
        self.box_border = ft.Container(border=ft.border.all(BOX_BORDER, BOX_COLOUR))
        self.box_fill = ft.Stack([self.box_image, self.box_label, self.box_border], fit=ft.StackFit.EXPAND)
        self.box = ft.GestureDetector(content=self.box_fill, left=0, top=0, width=1, height=1, visible=False,
                                      mouse_cursor=ft.MouseCursor.MOVE, drag_interval=15)
        self.handle = ft.GestureDetector(
            content=ft.Container(bgcolor=BOX_COLOUR, border=ft.border.all(1, ft.Colors.WHITE)),
            left=0, top=0, width=HANDLE, height=HANDLE, visible=False,
            mouse_cursor=ft.MouseCursor.RESIZE_DOWN_RIGHT, drag_interval=15)
        self.marker_icon = ft.Icon(ft.Icons.ARROW_FORWARD, color=ft.Colors.WHITE, size=18)
        self.marker = ft.Container(self.marker_icon, bgcolor=OFF_COLOUR, border_radius=MARKER // 2, width=MARKER,
                                   height=MARKER, alignment=ft.alignment.center, left=0, top=0, visible=False,
                                   tooltip="スタンプはこの方向のページの外です")
        self.sheet = ft.Stack([self.page_image, self.box, self.handle, self.marker], width=PANE_W, height=PANE_H,
                              clip_behavior=ft.ClipBehavior.HARD_EDGE, visible=False)
        self.message = ft.Text("", color=ft.Colors.WHITE, text_align=ft.TextAlign.CENTER, width=PANE_W - 40)
        self.message_box = ft.Container(self.message, alignment=ft.alignment.center, width=PANE_W, height=PANE_H)
        # Over the pane's foot, while the box is not wholly on the page.
        self.bring_back_button = ft.TextButton("ページ内に戻す", icon=ft.Icons.KEYBOARD_RETURN)
        self.bring_back = ft.Container(self.bring_back_button, bgcolor=ft.Colors.WHITE, border_radius=6, width=160,
                                       bottom=8, left=(PANE_W - 160) / 2, visible=False)
        self.pane = ft.Container(content=ft.Stack([self.message_box, self.sheet, self.bring_back]),
                                 width=PANE_W, height=PANE_H, bgcolor=PANE_BG, clip_behavior=ft.ClipBehavior.HARD_EDGE)
        self.prev = ft.IconButton(ft.Icons.CHEVRON_LEFT, tooltip="前の挿入ページ", disabled=True)
        self.next = ft.IconButton(ft.Icons.CHEVRON_RIGHT, tooltip="次の挿入ページ", disabled=True)
        self.status = ft.Text("", size=12, width=PANE_W - 100, text_align=ft.TextAlign.CENTER)
        self.presets = {where: ft.IconButton(icon, tooltip=tip, icon_size=18) for where, icon, tip in PRESETS}
        self.tools = ft.Row([ft.Text("位置", size=12), *self.presets.values()], spacing=0,
                            alignment=ft.MainAxisAlignment.CENTER, width=PANE_W)
        self.nav = ft.Row([self.prev, self.status, self.next], alignment=ft.MainAxisAlignment.CENTER, width=PANE_W)
        self.view = ft.Column([self.pane, self.nav, self.tools], spacing=4)


PRESETS = (
    ("top-left", ft.Icons.NORTH_WEST, "左上"),
    ("top-right", ft.Icons.NORTH_EAST, "右上"),
    ("centre", ft.Icons.FILTER_CENTER_FOCUS, "中央"),
    ("bottom-left", ft.Icons.SOUTH_WEST, "左下"),
    ("bottom-right", ft.Icons.SOUTH_EAST, "右下"),
)

# A 1x1 transparent PNG: Flet wants some source before the first render.
BLANK = ("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=")
