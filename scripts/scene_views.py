"""The two views of an obstacle scene that the drawing scripts share: from above
(y, x) and from behind the robot (y, z), the points darker the higher they
stand, the robot's left on the left."""

import numpy as np

VIEWS = (((1, 0), "from above (y, x)"), ((1, 2), "from behind the robot (y, z)"))


def draw_scene_views(plt, scene, figsize):
    """A figure of the two views with the scene's points drawn in; returns the
    figure and, per view, its axes and the coordinate indices (a, b) drawn."""
    scene = np.asarray(scene, dtype=float)
    fig, axes = plt.subplots(1, 2, figsize=figsize)
    views = []
    for ax, ((a, b), title) in zip(axes, VIEWS):
        order = scene[np.argsort(scene[:, 2] if b == 0 else -scene[:, 0], kind="stable")]
        ax.scatter(order[:, a], order[:, b], c=order[:, 2], cmap="Greys", vmin=300, vmax=1000, s=0.3,
                   linewidths=0, rasterized=True)
        ax.set_title(title)
        ax.set_xlabel("y (mm, robot's left)")
        ax.set_ylabel("x (mm, forward)" if b == 0 else "z (mm, up)")
        ax.invert_xaxis()  # the robot's left on the left, as seen from behind it
        ax.set_aspect("equal")
        ax.grid(True, linewidth=0.3)
        views.append((ax, (a, b)))
    return fig, views
